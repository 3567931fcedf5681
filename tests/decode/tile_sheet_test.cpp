// The tile sheet: nibble order, a palette per tile, the colour conversion, and the sheet's rows where the
// record's tile data ends early or the archive ends.
#include "decode/tile_sheet.h"

#include <gtest/gtest.h>

#include <random>

#include "support/record_fixture.h"

namespace quillmar {
namespace {

using testing::MirrorColor;
using testing::TArchiveFile;
using testing::TRecordFixture;

TBitmap15 DecodeSheet(const TArchiveFile& archive, std::int32_t offset = -1) {
  TBitmap15 sheet, picture;
  Render(archive, offset < 0 ? archive.Offset() : offset, 0, sheet, picture);
  return sheet;
}

struct TPixelPairCase {
  int Row, Byte, Palette;
};

TEST(TileSheet, EachByteGivesItsLowNibbleToTheLeftPixelInThePaletteOfItsTile) {
  const TPixelPairCase cases[] = {{0, 0, 0},   {5, 8, 1},    {15, 127, 15},
                                  {16, 0, 16}, {31, 17, 18}, {47, 127, 47}};
  TRecordFixture record;
  record.TileCount = record.PaletteCount = 48;
  record.MapWidth = 1;
  record.MapHeight = 3;
  record.MirrorPalettes();
  record.TileData.assign(128 * 48, 0);
  for (const auto& c : cases) record.TileData[128 * c.Row + c.Byte] = 0x21;
  const TBitmap15 sheet = DecodeSheet(TArchiveFile({record.Bytes()}, 11));

  ASSERT_EQ(sheet.Height(), 48);
  for (const auto& c : cases) {
    EXPECT_EQ(sheet.Row(c.Row)[2 * c.Byte], MirrorColor(c.Palette, 1))
        << "row " << c.Row << " byte " << c.Byte;
    EXPECT_EQ(sheet.Row(c.Row)[2 * c.Byte + 1], MirrorColor(c.Palette, 2))
        << "row " << c.Row << " byte " << c.Byte;
    // The byte beside it holds index 0 of the same tile's palette (or the next tile's, at a tile's edge).
    const int next = c.Byte + 1 == 128 ? c.Byte - 1 : c.Byte + 1;
    EXPECT_EQ(sheet.Row(c.Row)[2 * next], MirrorColor(c.Row / 16 * 16 + next / 8, 0));
  }
}

TEST(TileSheet, RecordColoursBecomePixelsWithRedAndBlueExchanged) {
  const struct {
    std::uint16_t Word;
    Color15 Pixel;
  } cases[] = {{0x001F, 0x7C00}, {0x7C00, 0x001F}, {0x03E0, 0x03E0},
               {0x8000, 0x0000}, {0xFFFF, 0x7FFF}, {0x1234, 0x5224}};
  TRecordFixture record;
  record.TileCount = record.PaletteCount = 1;
  record.MapWidth = record.MapHeight = 1;
  record.Palettes.assign(16, 0);
  record.TileData.assign(128, 0);
  for (int i = 0; i < 6; ++i) {
    record.Palettes[i] = cases[i].Word;
    record.TileData[i / 2] |= static_cast<std::uint8_t>(i << (4 * (i % 2)));
  }
  const TBitmap15 sheet = DecodeSheet(TArchiveFile({record.Bytes()}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sheet.Row(0)[i], cases[i].Pixel) << std::hex << cases[i].Word;
}

TEST(TileSheet, RowsPastTheTileDataComeFromTheBytesBehindIt) {
  // 20 rows of tile data but a map 3 cells high: rows 20 to 47 are decoded from the palette table on.
  TRecordFixture record;
  record.TileCount = record.PaletteCount = 20;
  record.MapWidth = 1;
  record.MapHeight = 3;
  record.MirrorPalettes();
  record.PatternTiles();
  const std::vector<std::uint8_t> bytes = record.Bytes();
  const TBitmap15 sheet = DecodeSheet(TArchiveFile({bytes}));

  ASSERT_EQ(sheet.Height(), 48);
  for (int k = 0; k < 128; ++k) {
    const std::uint8_t b = bytes[16 + 20 * 128 + k];  // the palette table's byte k
    const int palette = 16 + k / 8;
    // Palettes 16 to 19 are the record's; tiles 20 on have no palette in it and stay black.
    const Color15 left = palette < 20 ? MirrorColor(palette, b & 15) : 0;
    const Color15 right = palette < 20 ? MirrorColor(palette, b >> 4) : 0;
    EXPECT_EQ(sheet.Row(20)[2 * k], left) << k;
    EXPECT_EQ(sheet.Row(20)[2 * k + 1], right) << k;
  }
}

TEST(TileSheet, TilesWithoutAPaletteInTheRecordAreBlack) {
  struct {
    int TileCount, MapHeight;
    int FirstBlackRow;
  } cases[] = {
      {16, 2, 16},    // band 1 beyond 16 tiles
      {17, 2, 16},    // tile 16 has a palette, tile 17 does not
      {0, 1, 0},      // no palettes at all
      {16, 130, 16},  // bands 128 and on would use palettes 2048 and beyond
  };
  for (const auto& c : cases) {
    TRecordFixture record;
    record.TileCount = record.PaletteCount = c.TileCount;
    record.MapWidth = 1;
    record.MapHeight = c.MapHeight;
    record.MirrorPalettes();
    record.TileData.assign(128 * c.TileCount, 0x11);
    // Everything the sheet reads past the record is colour index 15, never black in a palette of the record.
    const TArchiveFile archive({record.Bytes()}, 3, std::vector<std::uint8_t>(16 * 128 * c.MapHeight, 0xFF));
    const TBitmap15 sheet = DecodeSheet(archive);
    ASSERT_EQ(sheet.Height(), 16 * c.MapHeight);
    const int firstBlackTile = c.TileCount;
    for (int r = c.FirstBlackRow; r < sheet.Height(); ++r) {
      for (int x = 0; x < 256; ++x) {
        const int tile = r / 16 * 16 + x / 16;
        if (tile < firstBlackTile) continue;
        ASSERT_EQ(sheet.Row(r)[x], 0) << "tiles " << c.TileCount << ", row " << r << ", x " << x;
      }
    }
    if (c.TileCount > 0) {
      EXPECT_EQ(sheet.Row(0)[0], MirrorColor(0, 1));
    }
    if (c.TileCount == 17) {
      EXPECT_EQ(sheet.Row(16)[0], MirrorColor(16, 1));
    }
  }
}

TEST(TileSheet, UndeliveredBytesOfARowReadAsZeroNotAsThePreviousRow) {
  // Tile 16 has a palette of its own (17 tiles) and the map is 2 cells high, so rows 17 to 31 are read
  // past the tile data. The archive ends 4 bytes into row 22: its bytes 4 to 7 and every byte of rows 23
  // to 31 were not delivered and must take colour 0 of palette 16.
  TRecordFixture record;
  record.TileCount = record.PaletteCount = 17;
  record.MapWidth = 1;
  record.MapHeight = 2;
  record.MirrorPalettes();
  std::vector<std::uint8_t> bytes = record.Bytes();
  const std::size_t row22 = 16 + 22 * 128;
  ASSERT_LT(bytes.size(), row22);
  bytes.resize(row22 + 4, 0x11);
  const TBitmap15 sheet = DecodeSheet(TArchiveFile({bytes}, 300));

  ASSERT_EQ(sheet.Height(), 32);
  // Row 21 ends in palette 16's own words, whose nibbles are not all zero.
  EXPECT_NE(sheet.Row(21)[9], MirrorColor(16, 0));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(sheet.Row(22)[x], MirrorColor(16, 1)) << x;
  for (int r = 22; r < 32; ++r) {
    for (int x = (r == 22 ? 8 : 0); x < 16; ++x)
      EXPECT_EQ(sheet.Row(r)[x], MirrorColor(16, 0)) << r << ", " << x;
  }
}

// Every tile decoder this processor runs, held to the nibble order itself: random rows and palettes, rows of
// the sheet's width and packed ones, pictures stored top-down and bottom-up; nothing is written outside
// the tile.
TEST(TileDecoders, GiveEachNibbleItsPaletteColourWithinTheTileOnly) {
  std::mt19937 random(21);
  const std::vector<TTileDecoder> decoders = TileDecoders();
  ASSERT_FALSE(decoders.empty());
  const struct { std::ptrdiff_t RowBytes, OutStride; } layouts[] = {{128, 20}, {8, 16}, {128, -24}};
  constexpr Color15 kGuard = 0xABCD;  // bit 15 set: no palette colour
  for (std::size_t d = 0; d < decoders.size(); ++d) {
    for (const auto& layout : layouts) {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(16 * layout.RowBytes));
        for (std::uint8_t& b : rows) b = static_cast<std::uint8_t>(random());
        Color15 palette[16];
        for (Color15& c : palette) c = static_cast<Color15>(random() & 0x7FFF);
        palette[round % 16] = 0x7FFF;
        palette[(round + 5) % 16] = 0;
        const std::ptrdiff_t stride = layout.OutStride < 0 ? -layout.OutStride : layout.OutStride;
        std::vector<Color15> out(static_cast<std::size_t>(16 * stride), kGuard);
        Color15* first = layout.OutStride < 0 ? out.data() + 15 * stride : out.data();
        decoders[d](rows.data(), layout.RowBytes, palette, first, layout.OutStride);
        for (int y = 0; y < 16; ++y) {
          const Color15* line = first + y * layout.OutStride;
          for (int x = 0; x < 16; ++x) {
            const std::uint8_t b = rows[static_cast<std::size_t>(y * layout.RowBytes + x / 2)];
            ASSERT_EQ(line[x], palette[x % 2 == 0 ? b & 15 : b >> 4])
                << "decoder " << d << ", row bytes " << layout.RowBytes << ", pixel " << x << ", " << y;
          }
          for (std::ptrdiff_t x = 16; x < stride; ++x) ASSERT_EQ(line[x], kGuard) << "decoder " << d;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillmar
