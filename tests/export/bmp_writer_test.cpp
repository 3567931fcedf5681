/*
 * Checks the files WriteBmpFile makes: header fields, the place of each pixel, pictures without
 * pixels, and how the data is handed to the system. Most pictures come from Pattern, whose channel
 * formulas can be evaluated again for any pixel, so the files are compared with the formulas and
 * not with the bitmap that was written. U16At, U32At and Hex read the bytes directly, while PIL
 * and, where Qt is there at build time, QImage decode the same files independently. The recording
 * of write calls goes through the global gWriteCalls, which has to be cleared before the write
 * that is to be examined.
 */
#include "export/bmp_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/pil_reader.h"
#include "support/temp_dir.h"

#if __has_include(<QImage>)
#include <QImage>
// Guards both ReadWithQImage and its entry in the reader list, so the test still builds where Qt's
// headers are not found.
#define QUILLMAR_HAVE_QIMAGE 1
#endif

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

// Red takes bits 10 to 14, green 5 to 9 and blue 0 to 4; bit 15 stays clear. The levels are not
// masked, so each must be within 0 to 31 or it spills into its neighbour. Rgb(31, 0, 0) is 0x7C00.
Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>(r << 10 | g << 5 | b);
}

// A pattern in which neighbouring pixels, rows and the three channels all differ, so a swapped channel, a
// flipped picture or a lost row pad shows.
int RedAt(int x, int y) {
  // The mask keeps the level within 5 bits: RedAt(7, 0) is 35 & 31 = 3. As 5 is odd, a row runs
  // through all 32 levels before it repeats.
  return (x * 5 + y * 3) & 31;
}
int GreenAt(int x, int y) {
  return (x * 3 + y * 7 + 11) & 31;
}
int BlueAt(int x, int y) {
  return (x * 11 + y * 13 + 5) & 31;
}

TBitmap15 Pattern(int width, int height) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = Rgb(RedAt(x, y), GreenAt(x, y), BlueAt(x, y));
  }
  return picture;
}

// Reads a little-endian field, taking the highest byte first and shifting it up: 36 02 00 00 gives
// 0x236, or 566. A file too short for the field makes at() throw.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Without the cast to an unsigned byte, a char of 0x80 or more could be negative and set all the
  // bits above it.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(offset + i));
  return value;
}

std::uint16_t U16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(offset)) |
                                    static_cast<std::uint8_t>(bytes.at(offset + 1)) << 8);
}

// Two digits, a space and the closing zero fill the four chars of the buffer. The last space is
// dropped so that the expected strings need none.
std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

// Sorted because a directory is listed in no particular order.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteBmpFile, SixteenBySixteenHasTheStandardHeaderAndCornerPixels) {
  TTempDir dir;
  TBitmap15 picture(16, 16);
  picture.Row(15)[0] = 0x1234;  // bottom left
  picture.Row(0)[15] = 0x5678;  // top right
  const auto path = dir / "picture.bmp";
  WriteBmpFile(picture, path.string());

  const std::string bytes = ReadFileBytes(path);
  // 54 header bytes and 16 rows of 32 bytes make 566. The bottom row comes first, so the bottom
  // left pixel is the word at 54 and the top right one is the last word, at 564.
  ASSERT_EQ(bytes.size(), 566u);
  EXPECT_EQ(Hex(bytes.substr(0, 54)),
            "42 4D 36 02 00 00 00 00 00 00 36 00 00 00 28 00 00 00 10 00 00 00 10 00 00 00 01 00 10 00 00 00 "
            "00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(bytes.substr(54, 2)), "34 12");
  EXPECT_EQ(Hex(bytes.substr(564, 2)), "78 56");
}

TEST(WriteBmpFile, LaysOutEveryPixelBottomRowFirstWithRowPadding) {
  struct TCase {
    int Width, Height;
  };
  // 320 x 256 is a single picture, 640 x 256 a pair; the odd widths need fill bytes at each row's end.
  for (const TCase c : {TCase{320, 256}, TCase{640, 256}, TCase{17, 3}, TCase{1, 1}, TCase{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TTempDir dir;
    const auto path = dir / "picture.bmp";
    WriteBmpFile(Pattern(c.Width, c.Height), path.string());

    const std::string bytes = ReadFileBytes(path);
    // Rows are rounded up to whole 4-byte units. At width 17 this is (272 + 31) / 32 * 4 = 36
    // bytes, 34 of pixels and 2 of fill.
    const std::size_t rowLength = (16u * c.Width + 31) / 32 * 4;
    const std::size_t imageSize = rowLength * c.Height;
    ASSERT_EQ(bytes.size(), 54 + imageSize);
    EXPECT_EQ(U32At(bytes, 2), 54 + imageSize);
    EXPECT_EQ(U32At(bytes, 10), 54u);
    EXPECT_EQ(U32At(bytes, 18), static_cast<std::uint32_t>(c.Width));
    EXPECT_EQ(U32At(bytes, 22), static_cast<std::uint32_t>(c.Height));
    EXPECT_EQ(U32At(bytes, 34), imageSize);
    int wrong = 0;
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        // Row y lies Height - 1 - y rows into the image. In the 17 x 3 picture the top left pixel
        // is at 54 + 2 * 36 = 126.
        const std::size_t at = 54 + (c.Height - 1 - y) * rowLength + 2 * x;
        // The counter moves only on a mismatch, and only the first five are reported, so a wholly
        // wrong picture doesn't flood the log.
        if (U16At(bytes, at) != Rgb(RedAt(x, y), GreenAt(x, y), BlueAt(x, y)) && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST(WriteBmpFile, StoresPixelWordsLowByteFirst) {
  TTempDir dir;
  // Five pixels take 10 bytes and the row has 12, so the check below stops before the fill bytes.
  TBitmap15 picture(5, 1);
  const Color15 words[] = {Rgb(31, 0, 0), Rgb(0, 31, 0), Rgb(0, 0, 31), Rgb(31, 31, 31), Rgb(0, 0, 0)};
  std::copy(std::begin(words), std::end(words), picture.Row(0));
  const auto path = dir / "colours.bmp";
  WriteBmpFile(picture, path.string());
  // red, green, blue, white, black
  EXPECT_EQ(Hex(ReadFileBytes(path).substr(54, 10)), "00 7C E0 03 1F 00 FF 7F 00 00");
}

TEST(WriteBmpFile, PictureWithoutPixelsGivesAnEmptyFile) {
  for (const TBitmap15& picture : {TBitmap15(), TBitmap15(0, 16), TBitmap15(16, 0)}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                   (existing ? ", over an existing file" : ", new file"));
      TTempDir dir;
      const auto path = dir / "empty.bmp";
      // The old 1000 bytes must be gone afterwards; a writer that merely skipped empty pictures
      // would leave them and fail the size check.
      if (existing) dir.Write("empty.bmp", std::string(1000, 'x'));
      WriteBmpFile(picture, path.string());
      ASSERT_TRUE(fs::is_regular_file(path));
      EXPECT_EQ(fs::file_size(path), 0u);
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"empty.bmp"});
    }
  }
}

// The address is kept only to be compared with the bitmap's own; the data behind it is not read
// again.
struct TWritePiece {
  const void* Buffer;
  std::size_t Count;
};
// One entry for each call, holding that call's pieces in order. It is global because
// RecordingWritev is a plain function with no state of its own.
std::vector<std::vector<TWritePiece>> gWriteCalls;

// Notes the pieces, then passes the call on and returns the real result, so the writer still makes
// its file and sees what the system reports.
ssize_t RecordingWritev(int fd, const struct iovec* pieces, int count) {
  gWriteCalls.emplace_back();
  for (int i = 0; i < count; ++i) gWriteCalls.back().push_back({pieces[i].iov_base, pieces[i].iov_len});
  return ::writev(fd, pieces, count);
}

TEST(WriteBmpFile, WritesHeadersAndAllRowsStraightFromTheBitmapInOneCall) {
  TTempDir dir;
  const TBitmap15 picture = Pattern(48, 32);
  gWriteCalls.clear();
  {
    // Starting from a copy of the current calls leaves all but Writev as they were.
    TSysIo recording = SysIo();
    recording.Writev = &RecordingWritev;
    TSysIoOverride io(recording);
    WriteBmpFile(picture, (dir / "picture.bmp").string());
  }
  ASSERT_EQ(gWriteCalls.size(), 1u);
  ASSERT_EQ(gWriteCalls[0].size(), 3u);
  EXPECT_EQ(gWriteCalls[0][0].Count, 14u);
  EXPECT_EQ(gWriteCalls[0][1].Count, 40u);
  EXPECT_EQ(gWriteCalls[0][2].Count, picture.BitsSize());
  // The same address, not just equal contents, shows that the rows were not copied into a buffer
  // first.
  EXPECT_EQ(gWriteCalls[0][2].Buffer, picture.Bits());
}

// The pixels that an independent reader got from a file, 8 bits a channel, top row first.
struct TDecoded {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;  // three bytes a pixel
};

// Reads the file with Python's imaging library; false when that is not installed.
bool ReadWithPil(const fs::path& file, const fs::path& scratch, TDecoded& decoded) {
  if (testing::PilPython().empty()) return false;
  const auto script = scratch / "read.py";
  std::FILE* out = std::fopen(script.c_str(), "w");
  if (!out) return false;
  std::fputs(
      "import sys\n"
      "try:\n"
      "    from PIL import Image\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "im = Image.open(sys.argv[1])\n"
      "print(im.format, im.size[0], im.size[1])\n"
      "print(im.convert('RGB').tobytes().hex())\n",
      out);
  std::fclose(out);
  const auto [status, text] =
      testing::RunCapturing(testing::PilPython() + " '" + script.string() + "' '" + file.string() + "'");
  // The script exits with 3 when PIL can't be imported, and a shell gives 127 for a command it
  // can't find. Both mean that the reader is not there, whereas another nonzero status fails the
  // test with the output shown.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 127) return false;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  char format[16] = {};
  int consumed = 0;
  // %n stores how many characters were read, which is where the hex digits begin, and doesn't
  // count among the three results. %15s leaves room for the closing zero in format.
  EXPECT_EQ(std::sscanf(text.c_str(), "%15s %d %d\n%n", format, &decoded.Width, &decoded.Height, &consumed),
            3);
  EXPECT_STREQ(format, "BMP");
  for (std::size_t i = consumed; i + 1 < text.size() && text[i] != '\n'; i += 2) {
    decoded.Rgb.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

#ifdef QUILLMAR_HAVE_QIMAGE
// The scratch folder is unused here, but the parameter keeps the signature that TReader::Read
// expects.
bool ReadWithQImage(const fs::path& file, const fs::path&, TDecoded& decoded) {
  const QImage image(QString::fromStdString(file.string()), "BMP");
  EXPECT_FALSE(image.isNull());
  decoded.Width = image.width();
  decoded.Height = image.height();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      decoded.Rgb.insert(decoded.Rgb.end(),
                         {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                          static_cast<std::uint8_t>(qBlue(pixel))});
    }
  }
  return true;
}
#endif

TEST(WriteBmpFile, IndependentReadersSeeTheSamePixels) {
  struct TReader {
    const char* Name;
    bool (*Read)(const fs::path&, const fs::path&, TDecoded&);
  };
  std::vector<TReader> readers{{"PIL", &ReadWithPil}};
#ifdef QUILLMAR_HAVE_QIMAGE
  readers.push_back({"QImage", &ReadWithQImage});
#endif
  std::vector<std::string> missing;
  for (const TReader& reader : readers) {
    for (const auto& [width, height] :
         {std::pair{16, 16}, std::pair{17, 3}, std::pair{1, 1}, std::pair{320, 256}}) {
      SCOPED_TRACE(std::string(reader.Name) + ", " + std::to_string(width) + " x " + std::to_string(height));
      TTempDir dir;
      const auto path = dir / "picture.bmp";
      WriteBmpFile(Pattern(width, height), path.string());
      TDecoded decoded;
      // A reader that is not available is noted once and its other sizes are skipped. The
      // comparison of missing with readers at the end relies on that single entry.
      if (!reader.Read(path, dir.Path(), decoded)) {
        missing.push_back(reader.Name);
        break;
      }
      ASSERT_EQ(decoded.Width, width);
      ASSERT_EQ(decoded.Height, height);
      // Guards the indexing below, which takes three bytes for each pixel.
      ASSERT_EQ(decoded.Rgb.size(), 3u * width * height);
      // Readers widen 5 bits to 8 in their own ways; the top 5 bits are the stored value.
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* rgb = &decoded.Rgb[3 * (static_cast<std::size_t>(y) * width + x)];
          if ((rgb[0] >> 3 != RedAt(x, y) || rgb[1] >> 3 != GreenAt(x, y) || rgb[2] >> 3 != BlueAt(x, y)) &&
              wrong++ < 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") reads " << int(rgb[0]) << " " << int(rgb[1])
                          << " " << int(rgb[2]);
          }
        }
      }
    }
  }
  // One working reader is enough for the test to count; it is skipped only if none could be used.
  if (missing.size() == readers.size()) GTEST_SKIP() << "no independent reader available";
}

}  // namespace
}  // namespace quillmar
