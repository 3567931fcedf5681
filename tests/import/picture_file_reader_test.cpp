// Reading edited pictures: every file form that editors save gives back the pixels that were exported.
#include "import/picture_file_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "decode/support/record_fixture.h"
#include "export/bmp_writer.h"
#include "export/png_writer.h"
#include "import/color_depth.h"
#include "support/pil_reader.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::MakePicture;
using testing::SamePixels;
using testing::TTempDir;

// 256 colours, every 5-bit value of red among them.
TBitmap15 TestPicture() {
  return MakePicture(16, 16, [](int x, int y) {
    return static_cast<Color15>(((x * 2 + (y & 1)) << 10) | ((y * 2 + 1) << 5) | ((x + y) % 32));
  });
}

// Runs PIL on our own PNG of the picture: script gets the opened image as `i` and the target path as `out`.
void ConvertWithPil(const std::string& png, const std::string& out, const std::string& script) {
  const std::string command =
      testing::PilPython() +
      " -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]).convert(\"RGB\"); "
      "out = sys.argv[2]; " +
      script + "' '" + png + "' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A 16-bit BMP with bit fields (X1R5G5B5, as editors write it), top row first.
std::vector<std::uint8_t> BitfieldBmp(const TBitmap15& picture) {
  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const std::uint32_t pixels = 2u * picture.Width() * picture.Height();
  bytes = {'B', 'M'};
  put(66 + pixels, 4), put(0, 4), put(66, 4);
  put(40, 4), put(picture.Width(), 4), put(static_cast<std::uint32_t>(-picture.Height()), 4), put(1, 2),
      put(16, 2);
  put(3, 4), put(pixels, 4), put(0, 4), put(0, 4), put(0, 4), put(0, 4);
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
  ConvertWithPil(png, (dir / "palette.png").string(),
                 "i.quantize(256, method=Image.Quantize.MAXCOVERAGE).save(out)");
  ConvertWithPil(png, (dir / "rgba.png").string(), "i.convert(\"RGBA\").save(out)");
  ConvertWithPil(png, (dir / "interlaced.png").string(), "i.save(out, interlace=1)");
  for (const char* name : {"ours.png", "ours.bmp", "bitfields.bmp", "rgb24.bmp", "rgba32.bmp", "palette.png",
                           "rgba.png", "interlaced.png"}) {
    EXPECT_TRUE(SamePixels(ReadPictureFile((dir / name).string()), picture)) << name;
  }
  // The viewer's file of a picture without pixels is empty.
  EXPECT_TRUE(ReadPictureFile(dir.Write("empty.bmp", std::string()).string()).Empty());
}

TEST(PictureFileReader, RefusesWhatIsNoOpaquePicture) {
  if (testing::PilPython().empty()) GTEST_SKIP() << "no Python with PIL";
  const TTempDir dir;
  const std::string png = (dir / "ours.png").string();
  WritePngFile(TestPicture(), png);
  const std::string seeThrough = (dir / "see-through.png").string();
  ConvertWithPil(png, seeThrough, "i = i.convert(\"RGBA\"); i.putpixel((3, 1), (1, 2, 3, 254)); i.save(out)");
  std::vector<std::uint8_t> cut;
  {
    std::ifstream in(png, std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
    cut.resize(cut.size() / 2);
  }
  const std::string text = dir.Write("notes.bmp", std::string("some notes\n")).string();
  std::vector<std::uint8_t> header = BitfieldBmp(TestPicture());
  header.resize(30);
  const std::string cutBmp = dir.Write("cut.bmp", header).string();
  const std::string half = dir.Write("half.png", cut).string();
  const std::string missing = (dir / "missing.png").string();
  struct Case {
    std::string Path;
    std::string Message;
  } cases[] = {
      {seeThrough, seeThrough + ": the pixel at (3, 1) is not fully opaque"},
      {text, text + ": neither a BMP nor a PNG file"},
      {half, half + ": not a PNG file that can be read (the file ends too early)"},
      {cutBmp, cutBmp + ": not a BMP file that can be read (Corrupt BMP)"},
      {missing, "ﾌｧｲﾙ " + missing + " は開けません"},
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

TEST(ColorDepth, NarrowingGivesBackEveryWidenedValueAndRoundsToTheNearest) {
  for (int v = 0; v < 32; ++v) EXPECT_EQ(NarrowChannel(WidenChannel(v)), v) << v;
  // 8-bit values that editors make between two widened ones (8 and 16, 247 and 255).
  EXPECT_EQ(NarrowChannel(11), 1);
  EXPECT_EQ(NarrowChannel(13), 2);
  EXPECT_EQ(NarrowChannel(250), 30);
  EXPECT_EQ(NarrowChannel(252), 31);
}

}  // namespace
}  // namespace quillmar
