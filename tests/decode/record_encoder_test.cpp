// The encoder: pictures that go through a record and come back the same, the bytes it lays out, and the
// pictures it refuses.
#include "decode/record_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "decode/archive_builder.h"
#include "support/record_fixture.h"

namespace quillmar {
namespace {

using testing::MakePicture;
using testing::TArchiveFile;

struct TRoundTripCase {
  const char* Name;
  int Width, Height;  // pixels
  std::function<Color15(int, int)> Colour;
};

// A cell is black when (cx * 5 + cy) % 3 == 0, else it has 16 colours that follow its place.
Color15 MixedCells(int x, int y) {
  const int cx = x / 16, cy = y / 16;
  if ((cx * 5 + cy) % 3 == 0) return 0;
  return static_cast<Color15>(((cx * 9 + cy) & 31) << 10 | ((x * 3 + y) & 15) << 5 | (cy & 31));
}

class RoundTrip : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(RoundTrip, PictureComesBackPixelForPixel) {
  const TRoundTripCase& c = GetParam();
  const TBitmap15 picture = MakePicture(c.Width, c.Height, c.Colour);
  const TBitmap15 other = MakePicture(32, 48, [](int x, int y) {
    return static_cast<Color15>((x / 16 + 3 * (y / 16) + 1) << 10 | (x + y) % 16);
  });
  // Between two other records, behind a few bytes, so that nothing depends on the record's place.
  const TArchiveFile archive({EncodeRecord(other), EncodeRecord(picture), EncodeRecord(other)}, 13);
  TBitmap15 sheet, decoded;
  Render(archive, archive.Offset(1), 0, sheet, decoded);
  EXPECT_TRUE(testing::SamePixels(decoded, picture));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RoundTrip,
    ::testing::Values(TRoundTripCase{"OneColour", 16, 16, [](int, int) { return Color15{0x4210}; }},
                      // 16 colours in one cell, black and the brightest among them.
                      TRoundTripCase{"SixteenColoursWithBlack", 16, 16,
                                     [](int x, int y) {
                                       return static_cast<Color15>(((x + y) % 16) * 0x0842 % 0x8000 |
                                                                   ((x + y) % 16 == 15) * 0x7FFF);
                                     }},
                      TRoundTripCase{"PrimariesKeepTheirPlaces", 48, 16,
                                     [](int x, int) {
                                       return Color15(x < 16 ? 0x7C00 : x < 32 ? 0x03E0 : 0x001F);
                                     }},
                      TRoundTripCase{"MixedCellsWithBlackOnes", 320, 256, MixedCells},
                      TRoundTripCase{"AllBlack", 80, 80, [](int, int) { return Color15{0}; }},
                      // 240 tiles: 15 full bands of the sheet.
                      TRoundTripCase{"MostTiles", 256, 240,
                                     [](int x, int y) { return static_cast<Color15>(x / 16 + y + 1); }},
                      TRoundTripCase{"WidestMap", 255 * 16, 16,
                                     [](int x, int) { return Color15(x / 16 % 16 == 0 ? x / 16 + 1 : 0); }},
                      TRoundTripCase{"HighestMap", 16, 255 * 16,
                                     [](int, int y) { return Color15(y / 16 < 240 ? y / 16 + 7 : 0); }},
                      TRoundTripCase{"NoColumns", 0, 32, [](int, int) { return Color15{0}; }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(EncodeRecord, LaysOutHeaderTilesPalettesAndMap) {
  // Two cells: a black one, then one whose top-left pixels are red and blue on green.
  const TBitmap15 picture = MakePicture(32, 16, [](int x, int y) -> Color15 {
    if (x < 16) return 0;
    if (y == 0 && x == 16) return 0x7C00;
    if (y == 0 && x == 17) return 0x001F;
    return 0x03E0;
  });
  const std::vector<std::uint8_t> bytes = EncodeRecord(picture);
  // 16 header bytes, one band of 16 tile rows, 16 palettes, 12 reserved bytes, 2 map cells.
  ASSERT_EQ(bytes.size(), 16u + 2048 + 512 + 12 + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 16, 0, 16, 0, 2, 1, 0, 0, 0, 0, 0, 0}));
  // Tile 0, row 0: the left pixel in the low nibble; the colour indexes in the order they first appear.
  EXPECT_EQ(bytes[16], 0x10);
  EXPECT_EQ(bytes[17], 0x22);
  EXPECT_EQ(bytes[16 + 128], 0x22);  // row 1
  EXPECT_EQ(bytes[16 + 8], 0x00);    // tile 1 is unused
  // Palette 0 as record colours: red in the low bits, blue in the high ones.
  const std::size_t palettes = 16 + 2048;
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + palettes, bytes.begin() + palettes + 8),
            (std::vector<std::uint8_t>{0x1F, 0x00, 0x00, 0x7C, 0xE0, 0x03, 0x00, 0x00}));
  EXPECT_EQ(std::count(bytes.begin() + palettes + 6, bytes.begin() + palettes + 512 + 12, 0), 512 + 12 - 6);
  EXPECT_EQ(bytes[bytes.size() - 4] | bytes[bytes.size() - 3], 0);
  EXPECT_NE(bytes[bytes.size() - 2] | bytes[bytes.size() - 1], 0);
}

TEST(EncodeRecord, RefusesPicturesNoRecordCanHold) {
  const struct {
    const char* Name;
    int Width, Height;
    std::function<Color15(int, int)> Colour;
    const char* Message;
  } cases[] = {
      {"width", 24, 16, [](int, int) { return Color15{1}; },
       "the picture is 24 x 16 pixels; both sides must be multiples of 16"},
      {"height", 16, 40, [](int, int) { return Color15{1}; },
       "the picture is 16 x 40 pixels; both sides must be multiples of 16"},
      {"too wide", 256 * 16, 16, [](int, int) { return Color15{0}; },
       "the picture is 256 x 1 cells; a record holds at most 255 x 255"},
      {"seventeen colours", 32, 16, [](int x, int y) { return Color15(x < 16 ? 1 : (x + y) % 17 + 1); },
       "cell (1, 0) has more than 16 colours"},
      {"bit 15", 16, 16, [](int x, int y) { return Color15(x == 3 && y == 2 ? 0x8001 : 1); },
       "the pixel at (3, 2) has bit 15 set"},
      {"more than 240 tiles", 256, 256, [](int, int) { return Color15{5}; },
       "the picture has more than 240 cells that are not all black; a record holds at most 240 tiles"},
      {"tiles below the sheet", 17 * 16, 16, [](int, int) { return Color15{5}; },
       "the picture has 17 cells that are not all black, but a record 1 cells high holds at most 16 tiles"},
  };
  for (const auto& c : cases) {
    try {
      EncodeRecord(MakePicture(c.Width, c.Height, c.Colour));
      ADD_FAILURE() << c.Name << ": no failure";
    } catch (const std::invalid_argument& failure) {
      EXPECT_STREQ(failure.what(), c.Message) << c.Name;
    }
  }
}

TEST(BuildArchive, PlacesRecordsBehindTheLeadAndNamesTheirOffsets) {
  const TArchiveImage image = BuildArchive({{1, 2, 3}, {}, {4, 5}}, 10);
  EXPECT_EQ(image.Offsets, (std::vector<std::int32_t>{10, 13, 13}));
  EXPECT_EQ(image.Bytes, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}));

  try {
    BuildArchive({{1}, {2}}, std::size_t{1} << 31);
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& failure) {
    EXPECT_STREQ(failure.what(),
                 "a record would begin at 2147483648, beyond the largest record offset 2147483647");
  }
}

}  // namespace
}  // namespace quillmar
