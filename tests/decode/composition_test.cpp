// Composing the picture from the map: the running tile number, black cells, slot 1, pairs of records of
// different sizes, and maps without cells or with more cells than usual.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "decode/record_encoder.h"
#include "support/record_fixture.h"

namespace quillmar {
namespace {

using testing::MakePicture;
using testing::SamePixels;
using testing::TArchiveFile;
using testing::TRecordFixture;

// A record whose tiles all differ, with as many tiles as its sheet holds (255 at most).
std::vector<std::uint8_t> TiledRecord(int mapWidth, int mapHeight, const std::vector<std::uint16_t>& map) {
  TRecordFixture record;
  record.TileCount = record.PaletteCount = std::min(16 * mapHeight, 255);
  record.MapWidth = mapWidth;
  record.MapHeight = mapHeight;
  record.MirrorPalettes();
  record.PatternTiles();
  record.Map = map;
  return record.Bytes();
}

struct TMapCase {
  const char* Name;
  int MapWidth, MapHeight, Slot;
  std::vector<std::uint16_t> Map;
  std::vector<int> Tiles;  // the tile each cell shows, -1 for black
};

// Every cell against the sheet: the tile it names, copied unchanged, or black.
void ExpectCells(const TBitmap15& picture, const TBitmap15& sheet, int xOrigin, const TMapCase& c) {
  for (int i = 0; i < c.MapWidth * c.MapHeight; ++i) {
    const int x = xOrigin + 16 * (i % c.MapWidth), y = 16 * (i / c.MapWidth);
    const int tile = c.Tiles[i];
    if (tile < 0) {
      EXPECT_TRUE(testing::AllBlack(picture, x, y, 16, 16)) << "cell " << i << " is not black";
      continue;
    }
    const int sx = 16 * (tile % 16), sy = 16 * (tile / 16);
    ASSERT_FALSE(testing::AllBlack(sheet, sx, sy, 16, 16)) << "tile " << tile << " of the fixture is black";
    bool same = true;
    for (int r = 0; r < 16; ++r)
      for (int q = 0; q < 16; ++q) same = same && picture.Row(y + r)[x + q] == sheet.Row(sy + r)[sx + q];
    EXPECT_TRUE(same) << "cell " << i << " does not show tile " << tile;
  }
}

std::vector<TMapCase> MapCases() {
  std::vector<TMapCase> cases = {
      {"ZeroCellsAreBlack", 3, 2, 0, {0, 0, 0, 0, 0, 0}, {-1, -1, -1, -1, -1, -1}},
      {"AnyNonzeroValueIsTheNextTile", 2, 2, 0, {0, 5, 0, 7}, {-1, 0, -1, 1}},
      {"RunningNumberCarriesAcrossRows", 3, 2, 0, {1, 0, 1, 0, 0xFFFF, 0x100}, {0, -1, 1, -1, 2, 3}},
      {"SlotOnePlacesTheCellsRightOfTheMapWidth", 2, 2, 1, {0, 5, 0, 7}, {-1, 0, -1, 1}},
      {"SlotOneCarriesTheRunningNumberToo", 3, 2, 1, {1, 0, 1, 0, 2, 3}, {0, -1, 1, -1, 2, 3}},
  };
  // A map one cell high has 16 tiles on its sheet; the nonzero cells after them show black.
  TMapCase below{"TilesBelowTheSheetAreBlack", 18, 1, 0, std::vector<std::uint16_t>(18, 1), {}};
  for (int i = 0; i < 18; ++i) below.Tiles.push_back(i < 16 ? i : -1);
  cases.push_back(below);
  // Tile 16 comes from (0, 16), tile 17 from (16, 16), tile 33 from (16, 32).
  TMapCase bands{"TilesOfLowerBands", 34, 3, 0, std::vector<std::uint16_t>(102, 9), {}};
  for (int i = 0; i < 102; ++i) bands.Tiles.push_back(i < 48 ? i : -1);
  cases.push_back(bands);
  // More cells than 16384, nonzero on either side of that boundary and in the very last cell.
  TMapCase large{"MapOfMoreThan16384Cells",  255, 100, 0, std::vector<std::uint16_t>(25500, 0),
                 std::vector<int>(25500, -1)};
  int tile = 0;
  for (const int i : {0, 16383, 16384, 25499}) {
    large.Map[i] = 1;
    large.Tiles[i] = tile++;
  }
  cases.push_back(large);
  return cases;
}

class Composition : public ::testing::TestWithParam<TMapCase> {};

TEST_P(Composition, EachCellShowsItsTileOrBlack) {
  const TMapCase& c = GetParam();
  const TArchiveFile archive({TiledRecord(c.MapWidth, c.MapHeight, c.Map)}, 1234);
  TBitmap15 sheet, picture;
  Render(archive, archive.Offset(), c.Slot, sheet, picture);
  ASSERT_EQ(picture.Width(), 16 * c.MapWidth * (c.Slot + 1));
  ASSERT_EQ(picture.Height(), 16 * c.MapHeight);
  ExpectCells(picture, sheet, 16 * c.MapWidth * c.Slot, c);
  // In slot 1 the left half held nothing before, so it is black.
  EXPECT_TRUE(testing::AllBlack(picture, 0, 0, 16 * c.MapWidth * c.Slot, picture.Height()));
}

INSTANTIATE_TEST_SUITE_P(Maps, Composition, ::testing::ValuesIn(MapCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// A picture of mapWidth x mapHeight cells, some of them black, no two alike.
TBitmap15 SamplePicture(int mapWidth, int mapHeight, int seed) {
  return MakePicture(16 * mapWidth, 16 * mapHeight, [=](int x, int y) -> Color15 {
    const int cx = x / 16, cy = y / 16;
    if ((cx * 7 + cy * 3 + seed) % 5 == 0) return 0;
    const int index = (x + 2 * y + seed) & 15;
    return static_cast<Color15>((((cx + 3 * cy + seed) & 31) << 10) | (index << 5) | ((cy + seed) & 31));
  });
}

struct TPairCase {
  const char* Name;
  int Width0, Height0, Width1, Height1;  // in cells
};

class Pair : public ::testing::TestWithParam<TPairCase> {};

TEST_P(Pair, SecondRecordSetsTheSizeAndTheFirstKeepsItsTopLeft) {
  const TPairCase& c = GetParam();
  const TBitmap15 first = SamplePicture(c.Width0, c.Height0, 1);
  const TBitmap15 second = SamplePicture(c.Width1, c.Height1, 2);
  const TArchiveFile archive({EncodeRecord(first), EncodeRecord(second)}, 99);

  TBitmap15 sheet, picture;
  Render(archive, archive.Offset(0), 0, sheet, picture);
  Render(archive, archive.Offset(1), 1, sheet, picture);

  const int half = 16 * c.Width1;
  const TBitmap15 expected = MakePicture(2 * half, 16 * c.Height1, [&](int x, int y) -> Color15 {
    if (x >= half) return second.Row(y)[x - half];
    return x < first.Width() && y < first.Height() ? first.Row(y)[x] : 0;
  });
  EXPECT_TRUE(SamePixels(picture, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, Pair,
    ::testing::Values(TPairCase{"EqualSizes", 5, 2, 5, 2},
                      // 384 pixels: the first record at 0 to 159, black at 160 to 191, the second from 192.
                      TPairCase{"NarrowerFirstLeavesABlackStrip", 10, 2, 12, 2},
                      TPairCase{"WiderFirstIsCut", 12, 2, 10, 2},
                      TPairCase{"LowerFirstLeavesBlackBelow", 4, 1, 4, 3},
                      TPairCase{"HigherFirstIsCut", 4, 3, 4, 1}, TPairCase{"BothSidesDiffer", 3, 2, 6, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SingleAfterOthers, IsRepaintedWholeAtItsOwnSize) {
  const TBitmap15 a = SamplePicture(6, 3, 3), b = SamplePicture(4, 2, 4), c = SamplePicture(6, 3, 5);
  const TArchiveFile archive({EncodeRecord(a), EncodeRecord(b), EncodeRecord(c)}, 5);
  const struct {
    const char* Name;
    std::vector<std::pair<int, int>> Before;  // (record, slot) calls made first
    int Single;
  } cases[] = {
      {"after a pair, smaller", {{0, 0}, {1, 1}}, 1},
      {"after a pair, larger", {{1, 0}, {1, 1}}, 0},
      {"after a single of the same size", {{0, 0}}, 2},
  };
  const TBitmap15* pictures[] = {&a, &b, &c};
  for (const auto& k : cases) {
    TBitmap15 sheet, picture;
    for (const auto& [record, slot] : k.Before) Render(archive, archive.Offset(record), slot, sheet, picture);
    Render(archive, archive.Offset(k.Single), 0, sheet, picture);
    EXPECT_TRUE(SamePixels(picture, *pictures[k.Single])) << k.Name;
  }
}

TEST(EmptyMap, LeavesAPictureWithoutPixels) {
  const struct {
    int MapWidth, MapHeight, Slot;
  } cases[] = {{0, 3, 0}, {3, 0, 0}, {0, 0, 0}, {0, 2, 1}, {2, 0, 1}};
  for (const auto& c : cases) {
    TRecordFixture record;
    record.MapWidth = c.MapWidth;
    record.MapHeight = c.MapHeight;
    const TArchiveFile archive({record.Bytes()}, 7);
    TBitmap15 sheet(256, 64), picture(64, 32);
    picture.Fill(0, 0, 64, 32, 0x7FFF);
    Render(archive, archive.Offset(), c.Slot, sheet, picture);
    const std::string name =
        std::to_string(c.MapWidth) + " x " + std::to_string(c.MapHeight) + " slot " + std::to_string(c.Slot);
    EXPECT_EQ(sheet.Height(), 16 * c.MapHeight) << name;
    EXPECT_EQ(picture.Width(), 16 * c.MapWidth * (c.Slot + 1)) << name;
    EXPECT_EQ(picture.Height(), 16 * c.MapHeight) << name;
    EXPECT_TRUE(picture.Empty()) << name;
  }
}

// A picture drawn without its sheet is the picture drawn from it, for records of every kind: the maps above
// (black and running cells, tiles below the sheet, bands, more than 16384 cells), tiles without palettes and
// sheet rows read on past the tile data, records cut anywhere by the end of the archive, and slot 1 beside
// earlier pictures narrower, wider and higher.
TEST(WithoutTheSheet, DrawsTheSamePictureAsFromTheSheet) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> records;
  for (const TMapCase& c : MapCases())
    records.emplace_back(c.Name, TiledRecord(c.MapWidth, c.MapHeight, c.Map));
  TRecordFixture unpaletted;
  unpaletted.TileCount = unpaletted.PaletteCount = 20;
  unpaletted.MapWidth = 7;
  unpaletted.MapHeight = 4;
  unpaletted.Reserved = 0x5A;
  unpaletted.MirrorPalettes();
  unpaletted.PatternTiles();
  unpaletted.Map.assign(28, 3);
  records.emplace_back("tiles past the palettes read the bytes behind the tile data", unpaletted.Bytes());
  const std::vector<std::uint8_t> sample = EncodeRecord(SamplePicture(9, 5, 7));
  for (const std::size_t cut : {std::size_t{9}, std::size_t{10}, std::size_t{700}, sample.size() / 2,
                                sample.size() - 5, sample.size()}) {
    records.emplace_back(
        "sample cut at " + std::to_string(cut),
        std::vector<std::uint8_t>(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut)));
  }
  const TBitmap15 earlier[] = {TBitmap15(), SamplePicture(2, 1, 1), SamplePicture(12, 9, 2)};
  for (const auto& [name, bytes] : records) {
    for (const int slot : {0, 1}) {
      for (const TBitmap15& before : earlier) {
        TBitmap15 sheet, fromSheet = before, direct = before;
        RenderRecordFromMemory(bytes.data(), bytes.size(), slot, sheet, fromSheet);
        RenderPictureFromMemory(bytes.data(), bytes.size(), slot, direct);
        ASSERT_TRUE(SamePixels(direct, fromSheet))
            << name << ", slot " << slot << ", beside " << before.Width() << " x " << before.Height();
      }
    }
  }
}

}  // namespace
}  // namespace quillmar
