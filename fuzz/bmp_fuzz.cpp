// A picture written by WriteBmpFile and read back by an independent reader, QImage: the same size and the
// same pixels, or, when a write is made to fail, the earlier file as it was and nothing left beside it.
//
// Input: byte 0 the width, byte 1 the height (0 to 255 each); byte 2 the fault: bits 0-1 the part of the file
// (1 the file header, 2 the info header, 3 the pixel rows; 0 for none) from whose start the writes take only
// 9 x (bits 2-5) bytes, after which every write fails, with EIO when bit 6 is set and ENOSPC otherwise; bit 7
// removes the earlier file first. The rest are the pixel words,
// little-endian, top row first (bit 15 dropped, missing ones black).
#include <sys/uio.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/bmp_writer.h"
#include "fuzz_support.h"
#include "platform/bitmap15.h"
#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar::fuzz {
namespace {

constexpr std::size_t kControlBytes = 3;

struct TFault {
  bool On = false;
  std::size_t Taken = 0;  // the bytes that the writes take before every write fails
  int Error = ENOSPC;
};
TFault gFault;
std::size_t gWritten = 0;
bool gFailed = false;

ssize_t FaultyWritev(int fd, const struct iovec* pieces, int count) {
  std::size_t most = static_cast<std::size_t>(-1);
  if (gFault.On) {
    if (gWritten >= gFault.Taken) {
      gFailed = true;
      errno = gFault.Error;
      return -1;
    }
    most = gFault.Taken - gWritten;
  }
  std::vector<struct iovec> taken;
  for (int i = 0; i < count && most > 0; ++i) {
    taken.push_back({pieces[i].iov_base, pieces[i].iov_len < most ? pieces[i].iov_len : most});
    most -= taken.back().iov_len;
  }
  const ssize_t written = ::writev(fd, taken.data(), static_cast<int>(taken.size()));
  if (written > 0) gWritten += static_cast<std::size_t>(written);
  return written;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The picture of the input: its pixel words, top row first, bit 15 dropped, missing ones black.
QUILLMAR_FUZZ_NO_COVERAGE TBitmap15 PictureOf(int width, int height, const std::uint8_t* words,
                                              std::size_t size) {
  TBitmap15 picture;
  picture.SetSizeForOverwrite(width, height);
  std::size_t at = 0;
  for (int y = 0; y < height; ++y) {
    Color15* row = picture.Row(y);
    for (int x = 0; x < width; ++x, at += 2) {
      row[x] = at + 1 < size ? static_cast<Color15>((words[at] | words[at + 1] << 8) & 0x7FFF) : 0;
    }
  }
  return picture;
}

// Whether QImage's reading has the picture's pixels. QImage widens 5 bits to 8 by shifting; the top 5 bits
// are the stored value.
QUILLMAR_FUZZ_NO_COVERAGE bool SamePixels(const QImage& image, const TBitmap15& picture) {
  const QImage read = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < picture.Height(); ++y) {
    const Color15* row = picture.Row(y);
    const auto* pixels = reinterpret_cast<const QRgb*>(read.constScanLine(y));
    for (int x = 0; x < picture.Width(); ++x) {
      const QRgb rgb = pixels[x];
      const Color15 p = row[x];
      if (qRed(rgb) >> 3 != (p >> 10 & 31) || qGreen(rgb) >> 3 != (p >> 5 & 31) ||
          qBlue(rgb) >> 3 != (p & 31))
        return false;
    }
  }
  return true;
}

std::string Input(int width, int height, int fault, const std::vector<Color15>& pixels) {
  std::string in{static_cast<char>(width), static_cast<char>(height), static_cast<char>(fault)};
  for (Color15 p : pixels) {
    in.push_back(static_cast<char>(p & 0xFF));
    in.push_back(static_cast<char>(p >> 8));
  }
  return in;
}

}  // namespace

std::vector<std::string> SeedInputs() {
  std::vector<Color15> ramp;
  for (int i = 0; i < 48 * 32; ++i) ramp.push_back(static_cast<Color15>(i * 37 % 0x8000));
  const std::vector<Color15> primaries = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000};
  return {
      Input(16, 16, 0, ramp),
      Input(5, 1, 0, primaries),
      Input(17, 3, 0, ramp),  // rows that need fill bytes
      Input(1, 1, 0x80, primaries),
      Input(0, 16, 0, {}),                    // no pixels: a file of 0 bytes
      Input(48, 32, 0x03 | (15 << 2), ramp),  // the disk fills within the pixel rows
      Input(16, 16, 0x01 | 0x40, ramp),       // the medium fails at the file header
      Input(16, 16, 0x80 | 0x02, ramp),       // a new file, the info header fails
  };
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  if (size < kControlBytes) return 0;
  const int width = data[0], height = data[1], fault = data[2];
  const TBitmap15 picture = PictureOf(width, height, data + kControlBytes, size - kControlBytes);

  static const std::string folder = [] {
    const std::string f = ScratchFolder() + "/pictures";
    std::filesystem::create_directories(f);
    return f;
  }();
  static const std::string path = folder + "/picture.bmp";
  if (fault & 0x80) std::filesystem::remove(path);
  std::string before;
  const bool existed = ReadWholeFile(path, before);

  gFault = TFault{};
  if (fault & 3) {
    static constexpr std::size_t kPartStarts[] = {0, 0, 14, 54};
    gFault = {true, kPartStarts[fault & 3] + static_cast<std::size_t>(9 * ((fault >> 2) & 15)),
              (fault & 0x40) ? EIO : ENOSPC};
  }
  gWritten = 0;
  gFailed = false;
  try {
    TSysIo faulty = SysIo();
    faulty.Writev = &FaultyWritev;
    TSysIoOverride io(faulty);
    WriteBmpFile(picture, path);
  } catch (const EStreamWriteError& failure) {
    Check(gFailed, "a write failed that was not made to fail");
    Check(std::string(failure.what()) == "ｽﾄﾘｰﾑへの書き込みｴﾗｰ", "wrong write failure");
    std::string after;
    Check(ReadWholeFile(path, after) == existed && after == before,
          "a failed write changed the earlier file");
    Check(FolderNames(folder) ==
              (existed ? std::vector<std::string>{"picture.bmp"} : std::vector<std::string>{}),
          "a failed write left a file behind");
    return 0;
  }
  Check(!gFailed, "a failing write went unnoticed");
  Check(FolderNames(folder) == std::vector<std::string>{"picture.bmp"},
        "the write left a file beside the picture");

  std::string written;
  Check(ReadWholeFile(path, written), "the written file is missing");
  if (picture.Empty()) {
    Check(written.empty(), "a picture without pixels gave a file that is not empty");
    return 0;
  }
  Check(written.size() == 54 + TBitmap15::StrideFor(width) * height, "the file has the wrong length");
  const QImage image(QString::fromStdString(path), "BMP");
  Check(!image.isNull() && image.width() == width && image.height() == height, "QImage reads another size");
  Check(SamePixels(image, picture), "QImage reads another pixel");
  return 0;
}
