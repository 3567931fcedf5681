#include "export/png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "export/replacement_file.h"
#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/pil_reader.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::PilDescription;
using testing::PilPython;
using testing::ReadFileBytes;
using testing::TTempDir;

Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>(r << 10 | g << 5 | b);
}

// Every 5-bit level in every channel, each channel running its own way, so a swapped channel, a flipped
// picture or a wrong widening shows.
TBitmap15 Levels(int width, int height) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = Rgb(x & 31, (y * 3 + x) & 31, (31 - x + 2 * y) & 31);
  }
  return picture;
}

TEST(WritePngFile, IndependentReaderSeesEveryChannelWidenedExactly) {
  if (PilPython().empty()) GTEST_SKIP() << "python3-pil is not installed";
  TTempDir dir;
  const fs::path path = dir.Write("levels.png", std::string("an older, longer file that is replaced whole"));
  const TBitmap15 picture = Levels(48, 32);
  WritePngFile(picture, path.string());

  // The widening, level by level: 0 and 31 reach the ends of the 8-bit range.
  const int widened[32] = {0,   8,   16,  24,  33,  41,  49,  57,  66,  74,  82,  90,  99,  107, 115, 123,
                           132, 140, 148, 156, 165, 173, 181, 189, 198, 206, 214, 222, 231, 239, 247, 255};
  std::string hex;
  char pair[3];
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      for (const int level : {x & 31, (y * 3 + x) & 31, (31 - x + 2 * y) & 31}) {
        std::snprintf(pair, sizeof pair, "%02x", widened[level]);
        hex += pair;
      }
    }
  }
  EXPECT_EQ(PilDescription(path), "48 32 RGB " + hex);
  const std::string bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 26u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(bytes[24], 8);  // bit depth
  EXPECT_EQ(bytes[25], 2);  // colour type: RGB, no alpha
}

// A picture of random pixels: nothing in it compresses, so the deflated rows run over many IDAT chunks.
TBitmap15 Noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = static_cast<Color15>(random() & 0x7FFF);
  }
  return picture;
}

// The picture's pixels as 8-bit RGB bytes, top row first, each 5-bit channel widened (v << 3 | v >> 2).
std::string WidenedRgb(const TBitmap15& picture) {
  std::string rgb;
  rgb.reserve(3 * static_cast<std::size_t>(picture.Width()) * static_cast<std::size_t>(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const unsigned pixel = picture.Row(y)[x];
      for (const unsigned level : {pixel >> 10 & 31, pixel >> 5 & 31, pixel & 31})
        rgb += static_cast<char>(level << 3 | level >> 2);
    }
  }
  return rgb;
}

// The pixels as another reader decodes the file: 8-bit RGB bytes, or its error text.
std::string PilRgb(const fs::path& path) {
  return testing::RunCapturing(
             PilPython() +
             " -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); i.load(); "
             "sys.stdout.buffer.write(i.mode.encode() + b\" \" + i.tobytes())' '" +
             path.string() + "' 2>&1")
      .Text;
}
std::string MagickRgb(const fs::path& path) {
  return testing::RunCapturing("/usr/bin/convert '" + path.string() + "' -depth 8 rgb:- 2>&1").Text;
}

// Small pictures are deflated whole, large ones (more than 8 MiB of rows) as their rows are made; both read
// back exactly, in PIL and in ImageMagick (whose libpng checks every chunk's check sum), whatever the
// picture holds, one pixel wide or of odd widths.
TEST(WritePngFile, EveryReaderSeesEveryPixelOfSmallAndLargePictures) {
  const bool pil = !PilPython().empty();
  const bool magick = std::system("/usr/bin/convert -version >/dev/null 2>&1") == 0;
  if (!pil && !magick) GTEST_SKIP() << "neither python3-pil nor imagemagick is installed";
  const struct {
    const char* Name;
    TBitmap15 Picture;
  } cases[] = {
      {"one pixel", Noise(1, 1, 1)},
      {"one column", Noise(1, 300, 2)},
      {"odd width", Levels(17, 5)},
      {"levels", Levels(320, 256)},
      {"noise", Noise(333, 211, 3)},
      {"large levels, streamed", Levels(1800, 1700)},
      {"large noise, streamed", Noise(1700, 1800, 4)},
  };
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = dir / "picture.png";
    WritePngFile(c.Picture, path.string());
    const std::string expected = WidenedRgb(c.Picture);
    if (pil) {
      const std::string seen = PilRgb(path);
      EXPECT_TRUE(seen == "RGB " + expected) << seen.substr(0, 200);
    }
    if (magick) {
      const std::string seen = MagickRgb(path);
      EXPECT_TRUE(seen == expected) << seen.substr(0, 200);
    }
  }
}

// The chunks of a PNG file before its image data, and its image data inflated by zlib: what a reader
// decodes, whichever compressor made the file.
std::pair<std::string, std::string> HeaderAndRows(const std::vector<std::uint8_t>& png) {
  std::string header;
  std::string deflated;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::string chunk(png.begin() + static_cast<std::ptrdiff_t>(at),
                            png.begin() + static_cast<std::ptrdiff_t>(at + 12 + length));
    (type == "IDAT" ? deflated : header) += type == "IDAT" ? chunk.substr(8, length) : chunk;
    at += 12 + length;
  }
  std::string rows(64 << 20, '\0');
  uLongf size = rows.size();
  const int result = ::uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                                  reinterpret_cast<const Bytef*>(deflated.data()), deflated.size());
  if (result != Z_OK) return {header, "zlib error " + std::to_string(result)};
  rows.resize(size);
  return {header, rows};
}

// A copy of picture with each rectangle of changes (clipped to the picture) filled with noise.
TBitmap15 Changed(const TBitmap15& picture, const std::vector<TPixelRect>& changes, unsigned seed) {
  std::mt19937 random(seed);
  TBitmap15 changed = picture;
  for (const TPixelRect& rect : changes) {
    for (int y = std::max(rect.Top, 0); y < std::min(rect.Bottom, picture.Height()); ++y)
      for (int x = std::max(rect.Left, 0); x < std::min(rect.Right, picture.Width()); ++x)
        changed.Row(y)[x] = static_cast<Color15>(random() & 0x7FFF);
  }
  return changed;
}

// A copy of picture with each rectangle of changes (clipped to the picture) painted in a diagonal hatch of
// four colours of seed, which repeats every four rows as the marked pictures' hatch does.
TBitmap15 Hatched(const TBitmap15& picture, const std::vector<TPixelRect>& changes, unsigned seed) {
  std::mt19937 random(seed);
  Color15 colours[4];
  for (Color15& colour : colours) colour = static_cast<Color15>(random() & 0x7FFF);
  TBitmap15 changed = picture;
  for (const TPixelRect& rect : changes) {
    for (int y = std::max(rect.Top, 0); y < std::min(rect.Bottom, picture.Height()); ++y)
      for (int x = std::max(rect.Left, 0); x < std::min(rect.Right, picture.Width()); ++x)
        changed.Row(y)[x] = colours[(x + y) & 3];
  }
  return changed;
}

// The PNG of a picture changed in a few rectangles, made from the rows of the picture before the change, is
// the changed picture's own PNG, byte for byte, and every reader sees the changed pixels: rectangles at
// either edge (where the pixel to the right of a change is filtered again), past the edges, overlapping,
// empty, the whole picture, hatched (where rows repeat); one change after another through the same rows;
// rows of a picture of another size, and a picture too large to keep its rows.
TEST(PngFileBytesChanged, IsTheChangedPicturesOwnPng) {
  const struct {
    const char* Name;
    TBitmap15 Picture;
    std::vector<std::vector<TPixelRect>> Steps;  // changes made one after another, each through the rows
    bool Hatch = false;                          // changes painted in a hatch rather than noise
  } cases[] = {
      {"no change", Levels(40, 24), {{}}},
      {"a cell at the left edge", Levels(48, 32), {{{0, 16, 16, 32}}}},
      {"a cell at the right edge of an odd width", Levels(37, 32), {{{32, 0, 48, 16}}}},
      {"past every edge", Levels(33, 17), {{{-5, -5, 3, 40}}, {{30, -1, 99, 99}}}},
      {"one pixel wide", Noise(1, 20, 5), {{{0, 3, 1, 4}}, {{0, 0, 1, 20}}}},
      {"overlapping and empty", Noise(64, 48, 6), {{{8, 8, 40, 24}, {16, 0, 24, 48}, {30, 30, 30, 40}}}},
      {"the whole picture", Levels(320, 256), {{{0, 0, 320, 256}}}},
      {"cells of a hatch, then others",
       Levels(320, 256),
       {{{0, 0, 16, 16}, {64, 32, 80, 48}, {304, 240, 320, 256}}, {{16, 0, 32, 16}}, {}}},
      // Rows of a hatch repeat four rows down: on black the pixel left of each row repeats too, on Levels it
      // differs from row to row; rows above a change that a later change of the same step paints.
      {"a hatch on black", TBitmap15(64, 40), {{{0, 0, 16, 16}, {16, 0, 32, 16}, {40, 3, 64, 40}}}, true},
      {"a hatch on levels", Levels(64, 40), {{{8, 2, 24, 18}, {47, 0, 64, 40}}, {{8, 2, 24, 18}}}, true},
      {"a hatch whose rows above are painted after it",
       Levels(48, 32),
       {{{4, 6, 20, 30}, {4, 0, 20, 6}}, {{0, 16, 48, 32}, {0, 8, 48, 16}}},
       true},
  };
  const bool pil = !PilPython().empty();
  const bool magick = std::system("/usr/bin/convert -version >/dev/null 2>&1") == 0;
  TTempDir dir;
  const fs::path path = dir / "changed.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPngRows rows;
    EXPECT_EQ(PngFileBytes(c.Picture, rows), PngFileBytes(c.Picture));
    TBitmap15 picture = c.Picture;
    unsigned seed = 10;
    for (const std::vector<TPixelRect>& changes : c.Steps) {
      picture = (c.Hatch ? Hatched : Changed)(picture, changes, ++seed);
      const std::vector<std::uint8_t> png = PngFileBytesChanged(picture, changes, rows);
      EXPECT_EQ(png, PngFileBytes(picture));
      {
        TReplacementFile file(path.string());
        file.Write(png.data(), png.size());
        file.Commit();
      }
      const std::string expected = WidenedRgb(picture);
      if (pil) {
        EXPECT_TRUE(PilRgb(path) == "RGB " + expected) << PilRgb(path).substr(0, 200);
      }
      if (magick) {
        EXPECT_TRUE(MagickRgb(path) == expected) << MagickRgb(path).substr(0, 200);
      }
    }
  }

  // Rows of another picture's size, or none at all, or a picture too large for them: the picture is encoded
  // as PngFileBytes encodes it.
  TPngRows rows;
  const TBitmap15 small = Levels(16, 16);
  EXPECT_FALSE(rows.Holds(0, 0));
  PngFileBytes(Levels(32, 16), rows);
  EXPECT_TRUE(rows.Holds(32, 16));
  EXPECT_FALSE(rows.Holds(16, 16));
  EXPECT_EQ(PngFileBytesChanged(small, {}, rows), PngFileBytes(small));
  TPngRows none;
  EXPECT_EQ(PngFileBytesChanged(small, {{0, 0, 1, 1}}, none), PngFileBytes(small));
  const TBitmap15 large = Levels(1800, 1700);
  EXPECT_EQ(PngFileBytes(large, rows), PngFileBytes(large));
  EXPECT_FALSE(rows.Holds(large.Width(), large.Height()));
  const TBitmap15 largeChanged = Changed(large, {{0, 0, 16, 16}}, 3);
  EXPECT_EQ(PngFileBytesChanged(largeChanged, {{0, 0, 16, 16}}, rows), PngFileBytes(largeChanged));
  // Rows are kept again for the next small picture.
  PngFileBytes(small, rows);
  const TBitmap15 smallChanged = Changed(small, {{4, 4, 8, 8}}, 4);
  EXPECT_EQ(PngFileBytesChanged(smallChanged, {{4, 4, 8, 8}}, rows), PngFileBytes(smallChanged));
}

// The PNG made to be looked at holds the rows of the picture's own PNG, deflated at a faster level, and
// every reader sees its pixels: also where the rows hardly deflate at all (noise), and for a picture too
// large to be deflated whole.
TEST(PngFileBytesToView, HoldsTheRowsOfThePicturesPng) {
  const struct {
    const char* Name;
    TBitmap15 Picture;
  } cases[] = {
      {"one pixel", Noise(1, 1, 7)},           {"odd width", Levels(17, 5)},
      {"thumbnail", Levels(107, 86)},          {"noise", Noise(333, 211, 8)},
      {"large, streamed", Levels(1800, 1700)},
  };
  const bool pil = !PilPython().empty();
  TTempDir dir;
  const fs::path path = dir / "view.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::uint8_t> png = PngFileBytesToView(c.Picture);
    EXPECT_EQ(HeaderAndRows(png), HeaderAndRows(PngFileBytes(c.Picture)));
    if (!pil) continue;
    {
      TReplacementFile file(path.string());
      file.Write(png.data(), png.size());
      file.Commit();
    }
    EXPECT_TRUE(PilRgb(path) == "RGB " + WidenedRgb(c.Picture)) << PilRgb(path).substr(0, 200);
  }
}

TEST(WritePngFile, FailuresLeaveTheTargetAsItWas) {
  TTempDir dir;
  const fs::path kept = dir.Write("kept.png", std::string("kept"));
  const auto expectFailure = [](const std::function<void()>& write, const std::string& message) {
    try {
      write();
      ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const EFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), message);
    }
  };

  // A picture without pixels: PNG has no form for it, and nothing is touched.
  for (const TBitmap15& empty : {TBitmap15(), TBitmap15(0, 16), TBitmap15(16, 0)}) {
    expectFailure([&] { WritePngFile(empty, kept.string()); },
                  kept.string() + ": a picture without pixels can't be saved as PNG");
    expectFailure([&] { WritePngFile(empty, (dir / "new.png").string()); },
                  (dir / "new.png").string() + ": a picture without pixels can't be saved as PNG");
  }
  const std::string missingFolder = (dir / "no" / "x.png").string();
  expectFailure([&] { WritePngFile(Levels(16, 16), missingFolder); },
                "ﾌｧｲﾙ " + missingFolder + " を作成できません");

  // The disk fills up after the first part of the file.
  static int calls;
  calls = 0;
  const TSysIo full{SysIo().Read, [](int fd, const void* buffer, std::size_t count) -> ssize_t {
                      if (calls++ == 0) return ::write(fd, buffer, count < 10 ? count : 10);
                      errno = ENOSPC;
                      return -1;
                    }};
  {
    TSysIoOverride override(full);
    expectFailure([&] { WritePngFile(Levels(64, 64), kept.string()); }, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
  }
  EXPECT_EQ(ReadFileBytes(kept), "kept");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.png"});  // no temporary file is left behind
}

}  // namespace
}  // namespace quillmar
