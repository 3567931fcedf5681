// Fixtures for the decoding tests: records built byte by byte, archives on disk, a spy on the reads of the
// file layer, and pixel comparisons.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode/archive_builder.h"
#include "decode/render_record.h"
#include "platform/bitmap15.h"
#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

inline constexpr const char* kArchiveText = "q:\\ALL.DAT";

// A palette colour whose red and blue fields are equal, so that it is the same word as a record colour
// and as a pixel, and a test can expect it without converting. Distinct for palettes 0 to 63.
constexpr std::uint16_t MirrorColor(int palette, int index) {
  const int redBlue = palette & 31;
  const int green = index | (((palette >> 5) & 1) << 4);
  return static_cast<std::uint16_t>(redBlue | (green << 5) | (redBlue << 10));
}

// A record laid out field by field; Bytes() sizes every part by the header, whatever the vectors hold.
struct TRecordFixture {
  int TileCount = 0;
  int PaletteCount = 0;
  int MapWidth = 0;
  int MapHeight = 0;
  std::uint8_t Reserved = 0;            // every reserved byte
  std::vector<std::uint8_t> TileData;   // 128 x TileCount bytes, missing ones zero
  std::vector<std::uint16_t> Palettes;  // 16 x PaletteCount words, missing ones zero
  std::vector<std::uint16_t> Map;       // MapWidth x MapHeight cells, missing ones zero

  std::size_t PalettePos() const { return 16 + 128 * static_cast<std::size_t>(TileCount); }
  std::size_t MapPos() const { return PalettePos() + 32 * static_cast<std::size_t>(PaletteCount) + 12; }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> bytes(MapPos() + 2 * static_cast<std::size_t>(MapWidth) * MapHeight, Reserved);
    bytes[4] = static_cast<std::uint8_t>(TileCount);
    bytes[6] = static_cast<std::uint8_t>(PaletteCount);
    bytes[8] = static_cast<std::uint8_t>(MapWidth);
    bytes[9] = static_cast<std::uint8_t>(MapHeight);
    for (std::size_t i = 0; i < 128 * static_cast<std::size_t>(TileCount); ++i) {
      bytes[16 + i] = i < TileData.size() ? TileData[i] : 0;
    }
    auto putWords = [&](std::size_t at, const std::vector<std::uint16_t>& words, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t w = i < words.size() ? words[i] : 0;
        bytes[at + 2 * i] = static_cast<std::uint8_t>(w & 0xFF);
        bytes[at + 2 * i + 1] = static_cast<std::uint8_t>(w >> 8);
      }
    };
    putWords(PalettePos(), Palettes, 16 * static_cast<std::size_t>(PaletteCount));
    putWords(MapPos(), Map, static_cast<std::size_t>(MapWidth) * MapHeight);
    return bytes;
  }

  // Gives every palette the mirror colours MirrorColor(p, i).
  void MirrorPalettes() {
    Palettes.resize(16 * static_cast<std::size_t>(PaletteCount));
    for (int p = 0; p < PaletteCount; ++p)
      for (int i = 0; i < 16; ++i) Palettes[16 * p + i] = MirrorColor(p, i);
  }
  // Fills every tile with colour indexes (x + y + t) mod 16, so that no two tiles look alike.
  void PatternTiles() {
    TileData.assign(128 * static_cast<std::size_t>(TileCount), 0);
    for (int r = 0; r < TileCount; ++r) {
      for (int k = 0; k < 128; ++k) {
        const int t = (r / 16) * 16 + k / 8;
        const int y = r % 16;
        const int x = (k % 8) * 2;
        TileData[128 * r + k] = static_cast<std::uint8_t>(((x + y + t) & 15) | (((x + 1 + y + t) & 15) << 4));
      }
    }
  }
};

// A record fixture of the given header values, its contents still to fill.
inline TRecordFixture SizedRecord(int tileCount, int paletteCount, int mapWidth, int mapHeight) {
  TRecordFixture record;
  record.TileCount = tileCount;
  record.PaletteCount = paletteCount;
  record.MapWidth = mapWidth;
  record.MapHeight = mapHeight;
  return record;
}

// An archive file in a folder of its own.
class TArchiveFile {
 public:
  // Writes the records behind leadBytes zero bytes, then the trailer.
  explicit TArchiveFile(const std::vector<std::vector<std::uint8_t>>& records, std::size_t leadBytes = 0,
                        const std::vector<std::uint8_t>& trailer = {}) {
    TArchiveImage image = BuildArchive(records, leadBytes);
    image.Bytes.insert(image.Bytes.end(), trailer.begin(), trailer.end());
    Offsets_ = image.Offsets;
    Path_ = Dir_.Write("ALL.DAT", image.Bytes).string();
  }
  const std::string& Path() const { return Path_; }
  std::int32_t Offset(std::size_t i = 0) const { return Offsets_.at(i); }

 private:
  TTempDir Dir_;
  std::string Path_;
  std::vector<std::int32_t> Offsets_;
};

inline void Render(const TArchiveFile& archive, std::int32_t offset, int slot, TBitmap15& sheet,
                   TBitmap15& picture) {
  RenderRecord(archive.Path(), kArchiveText, offset, slot, sheet, picture);
}

// One call of the file layer's read: where the file stood, what was asked and what came back.
struct TReadCall {
  std::int64_t Position;
  std::size_t Count;
  friend bool operator==(const TReadCall&, const TReadCall&) = default;
};
inline void PrintTo(const TReadCall& call, std::ostream* out) {
  *out << "{" << call.Position << ", " << call.Count << "}";
}

// Records every read while it lives, and makes read number FailAt (counted from 1) fail with FailErrno.
class TReadSpy {
 public:
  TReadSpy() : Override_(TSysIo{&SpyRead, SysIo().Write}) { Active() = this; }
  ~TReadSpy() { Active() = nullptr; }

  std::vector<TReadCall> Calls;
  int FailAt = 0;
  int FailErrno = EIO;

 private:
  static TReadSpy*& Active() {
    static TReadSpy* spy = nullptr;
    return spy;
  }
  static ssize_t SpyRead(int fd, void* buffer, std::size_t count) {
    TReadSpy& spy = *Active();
    spy.Calls.push_back({::lseek(fd, 0, SEEK_CUR), count});
    if (static_cast<int>(spy.Calls.size()) == spy.FailAt) {
      errno = spy.FailErrno;
      return -1;
    }
    return ::read(fd, buffer, count);
  }
  TSysIoOverride Override_;
};

// A picture whose pixel (x, y) is colour(x, y).
inline TBitmap15 MakePicture(int width, int height, const std::function<Color15(int, int)>& colour) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = colour(x, y);
  return picture;
}

// Compares size and every pixel, and names the first pixel that differs.
inline ::testing::AssertionResult SamePixels(const TBitmap15& actual, const TBitmap15& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height()) {
    return ::testing::AssertionFailure() << "size " << actual.Width() << " x " << actual.Height()
                                         << ", expected " << expected.Width() << " x " << expected.Height();
  }
  for (int y = 0; y < actual.Height(); ++y) {
    for (int x = 0; x < actual.Width(); ++x) {
      if (actual.Row(y)[x] != expected.Row(y)[x]) {
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << std::hex
                                             << actual.Row(y)[x] << ", expected 0x" << expected.Row(y)[x];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// True when every pixel of the w x h rectangle at (x, y) is black.
inline bool AllBlack(const TBitmap15& bitmap, int x, int y, int w, int h) {
  for (int r = y; r < y + h; ++r)
    for (int c = x; c < x + w; ++c)
      if (bitmap.Row(r)[c] != 0) return false;
  return true;
}

}  // namespace quillmar::testing
