// Reading edited pictures: every file form that editors save gives back the pixels that were exported.
#include "import/picture_file_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "decode/support/record_fixture.h"
#include "export/bmp_writer.h"
#include "export/png_writer.h"
#include "import/color_depth.h"
#include "import/support/picture_files.h"
#include "support/pil_reader.h"
#include "support/temp_dir.h"
#include "platform/color_channels.h"

namespace quillmar {
namespace {

using testing::Bmp24File;
using testing::BmpFile;
using testing::IndexedScanlines;
using testing::MakePicture;
using testing::PngFile;
using testing::SamePixels;
using testing::TTempDir;

// 256 colours, every 5-bit value of red among them.
TBitmap15 TestPicture() {
  // Red holds x and the parity of y, and green holds y, so no two pixels share a colour: (3, 1)
  // gives red 7, green 3, blue 4. A palette of 256 entries therefore has just enough room for the
  // picture.
  return MakePicture(16, 16, [](int x, int y) {
    return static_cast<Color15>(((x * 2 + (y & 1)) << 10) | ((y * 2 + 1) << 5) | ((x + y) % 32));
  });
}

// Runs PIL on our own PNG of the picture: script gets the opened image as `i` and the target path as `out`.
void ConvertWithPil(const std::string& png, const std::string& out, const std::string& script) {
  // The script is placed between single quotes for the shell, so neither it nor the two paths may
  // contain a single quote; Python strings in it use double quotes. Callers check that PilPython()
  // is not empty before they come here.
  const std::string command =
      testing::PilPython() +
      " -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert(\"RGB\"); "
      "out = sys.argv[2]; " +
      script + "' '" + png + "' '" + out + "'";
  // A fatal assertion leaves only this helper, not the test that called it. The caller goes on and
  // then reads an output that may not exist.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A 16-bit BMP with bit fields (X1R5G5B5, as editors write it), top row first.
std::vector<std::uint8_t> BitfieldBmp(const TBitmap15& picture) {
  // The layout is a 14-byte file header, a 40-byte info header and three 4-byte masks, so the
  // pixels start at byte 66. Other tests cut this file at byte 30 and byte 60 and rely on these
  // positions.
  std::vector<std::uint8_t> bytes;
  // Appends the low size bytes of value, lowest byte first, as BMP stores its numbers: put(66, 4)
  // gives 42 00 00 00 in hex.
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  // Rows get no padding, but BMP rows must fill a multiple of 4 bytes, so the picture's width has
  // to be even. At 16 pixels a row takes 32 bytes.
  const std::uint32_t pixels = 2u * picture.Width() * picture.Height();
  bytes = {'B', 'M'};
  put(66 + pixels, 4), put(0, 4), put(66, 4);
  // The negative height marks the top row as stored first, which matches the loop below that
  // writes from y = 0 down. With a positive height the picture would read back upside down.
  put(40, 4), put(picture.Width(), 4), put(static_cast<std::uint32_t>(-picture.Height()), 4), put(1, 2),
      put(16, 2);
  // Compression 3 says that channel masks follow the info header; without it the 12 mask bytes
  // would not be expected there.
  put(3, 4), put(pixels, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
  // The masks for red, green and blue match the bit positions that TestPicture shifts its channels
  // to, so the loop can write each Color15 unchanged.
  put(0x7C00, 4), put(0x03E0, 4), put(0x001F, 4);
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) put(picture.Row(y)[x], 2);
  return bytes;
}

TEST(PictureFileReader, EveryFormGivesBackTheExportedPixels) {
  if (testing::PilPython().empty()) GTEST_SKIP() << "no Python with PIL";
  const TTempDir dir;
  const TBitmap15 picture = TestPicture();
  const std::string png = (dir / "ours.png").string();
  WritePngFile(picture, png);
  WriteBmpFile(picture, (dir / "ours.bmp").string());
  dir.Write("bitfields.bmp", BitfieldBmp(picture));
  ConvertWithPil(png, (dir / "rgb24.bmp").string(), "i.save(out)");
  ConvertWithPil(png, (dir / "rgba32.bmp").string(), "i.convert(\"RGBA\").save(out)");
  // Reducing to 256 colours need not merge any, because the picture has exactly 256; a smaller
  // palette would make the comparison below fail.
  ConvertWithPil(png, (dir / "palette.png").string(),
                 "i.quantize(256, method=Image.Quantize.MAXCOVERAGE).save(out)");
  ConvertWithPil(png, (dir / "rgba.png").string(), "i.convert(\"RGBA\").save(out)");
  ConvertWithPil(png, (dir / "interlaced.png").string(), "i.save(out, interlace=1)");
  // The name is added to the failure message, and EXPECT_TRUE lets the loop go on, so one run
  // shows which of the forms fail.
  for (const char* name : {"ours.png", "ours.bmp", "bitfields.bmp", "rgb24.bmp", "rgba32.bmp", "palette.png",
                           "rgba.png", "interlaced.png"}) {
    EXPECT_TRUE(SamePixels(ReadPictureFile((dir / name).string()), picture)) << name;
  }
  // The viewer's file of a picture without pixels is empty.
  EXPECT_TRUE(ReadPictureFile(dir.Write("empty.bmp", std::string()).string()).Empty());
}

// The export's widening and import's narrowing undo each other for every colour: every one of the 32768
// pixels, written by the export's PNG writer (and saved again by an editor as a 24-bit BMP), reads back as
// itself, so an unchanged export imports without changing a byte.
TEST(PictureFileReader, EveryColourOfAnExportReadsBackAsItself) {
  const TTempDir dir;
  // The pixel's value is its position: x fills the low 8 bits and y the 7 above, from 0 at (0, 0)
  // to 127 * 256 + 255 = 32767 at (255, 127).
  const TBitmap15 every =
      MakePicture(256, 128, [](int x, int y) { return static_cast<Color15>(y * 256 + x); });
  const std::string png = (dir / "every.png").string();
  WritePngFile(every, png);
  EXPECT_TRUE(SamePixels(ReadPictureFile(png), every));
  // The skip comes after the first comparison, so the PNG round trip is still checked on a machine
  // without PIL.
  if (testing::PilPython().empty()) GTEST_SKIP() << "no Python with PIL";
  ConvertWithPil(png, (dir / "every.bmp").string(), "i.save(out)");
  EXPECT_TRUE(SamePixels(ReadPictureFile((dir / "every.bmp").string()), every));
}

TEST(PictureFileReader, RefusesWhatIsNoOpaquePicture) {
  if (testing::PilPython().empty()) GTEST_SKIP() << "no Python with PIL";
  const TTempDir dir;
  const std::string png = (dir / "ours.png").string();
  WritePngFile(TestPicture(), png);
  const std::string seeThrough = (dir / "see-through.png").string();
  // Alpha 254 is the closest value to opaque that isn't opaque, so a reader that tolerated nearly
  // opaque pixels would fail here.
  ConvertWithPil(png, seeThrough, "i = i.convert(\"RGBA\"); i.putpixel((3, 1), (1, 2, 3, 254)); i.save(out)");
  std::vector<std::uint8_t> cut;
  {
    std::ifstream in(png, std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
    // The first half keeps the PNG signature, so the file is still recognised as a PNG and fails
    // for its early end rather than as an unknown format.
    cut.resize(cut.size() / 2);
  }
  const std::string text = dir.Write("notes.bmp", std::string("some notes\n")).string();
  std::vector<std::uint8_t> header = BitfieldBmp(TestPicture());
  // 30 bytes end inside the info header, which would run to 14 + 40 = 54, the number in the
  // expected message.
  header.resize(30);
  const std::string cutBmp = dir.Write("cut.bmp", header).string();
  const std::string half = dir.Write("half.png", cut).string();
  const std::string missing = (dir / "missing.png").string();
  const std::string folder = (dir / "folder.png").string();
  std::filesystem::create_directory(folder);
  const std::string fifo = (dir / "fifo.bmp").string();
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing here
  // does, so a reader that opened it plainly would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string Path;
    std::string Message;
  } cases[] = {
      {seeThrough, seeThrough + ": the pixel at (3, 1) is not fully opaque"},
      {text, text + ": neither a BMP nor a PNG file"},
      {half, half + ": not a PNG file that can be read (the file ends too early)"},
      {cutBmp, cutBmp + ": the file is cut short: its headers run to byte 54, but the file ends at byte 30"},
      {missing, "ﾌｧｲﾙ " + missing + " は開けません"},
      {folder, folder + ": the file can't be read"},
      {fifo, fifo + ": the file can't be read"},  // and no wait for a writer
  };
  for (const Case& c : cases) {
    try {
      ReadPictureFile(c.Path);
      ADD_FAILURE() << c.Path << " was read";
    } catch (const EFailure& failure) {
      EXPECT_EQ(failure.what(), c.Message);
    }
  }
}

// Multiplies before dividing and rounds down: 566 bytes become 339 and 822 become 493, the file
// ends named in the expected messages below.
std::vector<std::uint8_t> CutTo60Percent(std::vector<std::uint8_t> bytes) {
  bytes.resize(bytes.size() * 6 / 10);
  return bytes;
}

// The bytes are copied into the result before the local directory object goes out of scope, so
// callers need no file of their own.
std::vector<std::uint8_t> FileOf(const TBitmap15& picture,
                                 void (*write)(const TBitmap15&, const std::string&)) {
  const TTempDir dir;
  const std::string path = (dir / "picture").string();
  write(picture, path);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Exported files cut short, pixels placed past the end, and colour indexes past the palette: each would
// come back black in part, so each is refused with what is wrong.
TEST(PictureFileReader, ADamagedFileIsRefusedWithWhatIsWrong) {
  const TBitmap15 picture = TestPicture();
  std::vector<std::uint8_t> bitfieldHeader = BitfieldBmp(picture);
  // Both headers are whole, but the masks in bytes 54 to 65 stop after 6 of their 12 bytes.
  bitfieldHeader.resize(60);
  // 4 x 2 pixels of 8 bits, a palette of 4 colours; the top row is stored last.
  const std::vector<std::uint8_t> eightBitRows = {0, 1, 2, 3, 3, 2, 7, 0};
  // 3 x 2 pixels of 4 bits (high nibble first), a palette of 2 colours, rows padded to 4 bytes.
  const std::vector<std::uint8_t> fourBitRows = {0x01, 0x00, 0, 0, 0x19, 0x00, 0, 0};
  std::vector<std::uint8_t> negativeWidth = Bmp24File(picture);
  // Bytes 18 to 21 hold the width, lowest byte first, so this one carries the sign bit; the low
  // byte is still 16.
  negativeWidth[21] = 0xFF;  // width 0xFF000010
  const std::vector<std::uint8_t> palette2 = {255, 0, 0, 0, 0, 255};
  const std::vector<std::uint8_t> palette3 = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  // The indexes in the messages follow from the row order. The second stored row is the top one:
  // 3, 2, 7, 0 puts index 7 at (2, 0), and 0x19 splits into 1 and 9, which puts index 9 at (1, 0).
  // For pixels placed at byte 5000, 16 * 16 * 3 = 768 more bytes give the end 5768.
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::string Reason;
  } cases[] = {
      {"the viewer's 16-bit BMP cut to 60 %", CutTo60Percent(FileOf(picture, &WriteBmpFile)),
       "the file is cut short: its pixels run to byte 566, but the file ends at byte 339"},
      {"a 24-bit BMP cut to 60 %", CutTo60Percent(Bmp24File(picture)),
       "the file is cut short: its pixels run to byte 822, but the file ends at byte 493"},
      {"a 24-bit BMP whose pixels are placed past its end", BmpFile(16, 16, 24, {}, {}, 5000),
       "the file is cut short: its pixels run to byte 5768, but the file ends at byte 5000"},
      {"a BMP cut inside its bit masks", bitfieldHeader,
       "the file is cut short: its headers run to byte 66, but the file ends at byte 60"},
      {"an 8-bit BMP with an index past its palette",
       BmpFile(4, 2, 8, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, eightBitRows),
       "the pixel at (2, 0) has colour index 7, but the palette has 4 colours"},
      {"a 4-bit BMP with an index past its palette", BmpFile(3, 2, 4, {0xFF0000, 0x00FF00}, fourBitRows),
       "the pixel at (1, 0) has colour index 9, but the palette has 2 colours"},
      {"a BMP of a negative width", negativeWidth, "not a BMP file that can be read (a negative width)"},
      {"a palette PNG with an index past its palette",
       PngFile(16, 16, 3, 8,
               IndexedScanlines(16, 16, 8, [](int x, int y) { return x == 3 && y == 0 ? 5 : 1; }), palette2),
       "the pixel at (3, 0) has colour index 5, but the palette has 2 colours"},
      {"a 4-bit palette PNG with an index past its palette",
       PngFile(7, 4, 3, 4,
               IndexedScanlines(7, 4, 4, [](int x, int y) { return x == 5 && y == 2 ? 15 : x % 3; }),
               palette3),
       "the pixel at (5, 2) has colour index 15, but the palette has 3 colours"},
      {"a 1-bit palette PNG of one colour",
       PngFile(9, 1, 3, 1, IndexedScanlines(9, 1, 1, [](int x, int) { return x == 8 ? 1 : 0; }), {0, 0, 0}),
       "the pixel at (8, 0) has colour index 1, but the palette has 1 colour"},
  };
  const TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // BMP and PNG cases share this name without an extension, so the reader has to tell the format
    // from the bytes.
    const std::string path = dir.Write("damaged", c.Bytes).string();
    try {
      ReadPictureFile(path);
      ADD_FAILURE() << "was read";
    } catch (const EFailure& failure) {
      EXPECT_EQ(failure.what(), path + ": " + c.Reason);
    }
  }
}

TEST(PictureFileReader, PaletteFilesGiveTheirColoursAndRefuseATransparentOne) {
  const TTempDir dir;
  const std::vector<std::uint8_t> palette3 = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  const auto index = [](int x, int y) { return (x + y) % 3; };
  // Same order as palette3 and the BMP's colours: red, green, blue. A full channel of 255 in the
  // file has to narrow to 31.
  const Color15 colours[] = {Color15Of(31, 0, 0), Color15Of(0, 31, 0), Color15Of(0, 0, 31)};
  const TBitmap15 expected = MakePicture(7, 4, [&](int x, int y) { return colours[index(x, y)]; });
  const std::string png =
      dir.Write("four-bit.png", PngFile(7, 4, 3, 4, IndexedScanlines(7, 4, 4, index), palette3)).string();
  EXPECT_TRUE(SamePixels(ReadPictureFile(png), expected));
  std::vector<std::uint8_t> rows;
  // The BMP stores its bottom row first, so y runs down from 3. Each row has 7 index bytes and one
  // zero byte to reach a multiple of 4.
  for (int y = 3; y >= 0; --y) {
    for (int x = 0; x < 7; ++x) rows.push_back(static_cast<std::uint8_t>(index(x, y)));
    rows.push_back(0);
  }
  const std::string bmp =
      dir.Write("eight-bit.bmp", BmpFile(7, 4, 8, {0xFF0000, 0x00FF00, 0x0000FF}, rows)).string();
  EXPECT_TRUE(SamePixels(ReadPictureFile(bmp), expected));
  // The alpha list {255, 128} is shorter than the palette: entry 0 is opaque, entry 1 is not, and
  // entry 2 counts as opaque because PNG gives missing entries full alpha. Row by row, the first
  // pixel with index 1 is (1, 0).
  const std::string seeThrough =
      dir.Write("see-through.png",
                PngFile(7, 4, 3, 4, IndexedScanlines(7, 4, 4, index), palette3, {255, 128}))
          .string();
  try {
    ReadPictureFile(seeThrough);
    ADD_FAILURE() << "was read";
  } catch (const EFailure& failure) {
    EXPECT_EQ(failure.what(), seeThrough + ": the pixel at (1, 0) is not fully opaque");
  }
}

// A header that claims a huge picture is refused from the header alone: decoding it first would take
// 16 GB for the PNG, or read the missing pixels of the BMP.
TEST(PictureFileReader, TheSizeIsCheckedFromTheHeaderBeforeAnyPixelIsDecoded) {
  const TTempDir dir;
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
    std::string Size;
  } cases[] = {
      {"a PNG that claims 65535 x 65535", PngFile(65535, 65535, 2, 8, std::vector<std::uint8_t>(100, 0)),
       "65535 x 65535"},
      {"a BMP that claims 65535 x 65535", BmpFile(65535, 65535, 24, {}, {}), "65535 x 65535"},
      {"the viewer's BMP", FileOf(TestPicture(), &WriteBmpFile), "16 x 16"},
      {"a picture without pixels", {}, "0 x 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.Write("picture", c.Bytes).string();
    try {
      // The callback always throws, with the size it was given as the message. A match therefore
      // shows that it ran with the header's numbers before any other error arose, also for a sound
      // file and for an empty one, which reports 0 x 0.
      ReadPictureFile(path, [](int width, int height) {
        throw EFailure(std::to_string(width) + " x " + std::to_string(height));
      });
      ADD_FAILURE() << "was read";
    } catch (const EFailure& failure) {
      EXPECT_EQ(failure.what(), c.Size);
    }
  }
  // Keeps the first case honest: the file is tiny, so the huge size exists only in its header.
  EXPECT_LT(cases[0].Bytes.size(), 80u);
}

TEST(ColorDepth, NarrowingGivesBackEveryWidenedValueAndRoundsToTheNearest) {
  // Going through all 32 values shows that no two of them widen to the same 8-bit value.
  for (int v = 0; v < 32; ++v) EXPECT_EQ(NarrowChannel(WidenChannel(v)), v) << v;
  // 8-bit values that editors make between two widened ones (8 and 16, 247 and 255).
  EXPECT_EQ(NarrowChannel(11), 1);
  // 13 lies 5 above 8 and 3 below 16, so it goes up to 2; merely dropping the low three bits would
  // give 1.
  EXPECT_EQ(NarrowChannel(13), 2);
  // 250 is 3 away from 247 and 5 from 255, so it goes down to 30, where dropping the low bits
  // would give 31.
  EXPECT_EQ(NarrowChannel(250), 30);
  EXPECT_EQ(NarrowChannel(252), 31);
}

}  // namespace
}  // namespace quillmar
