// Fitting a tile's pixels into its palette: kept slots, new colours in free slots, reduction past 16.
#include "import/tile_colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace quillmar {
namespace {

// A palette whose slot s holds colour word 0x0421 * s, with bit 15 set in the odd slots.
TTilePalette MarkedPalette() {
  TTilePalette palette;
  for (int s = 0; s < kPaletteColors; ++s) palette[s] = static_cast<RecordColor>(0x0421 * s | (s % 2) << 15);
  return palette;
}

TEST(TileColors, APaletteKeepsItsSlotsAndTakesNewColoursInFreeOnes) {
  const TTilePalette palette = MarkedPalette();
  TTileIndexes indexes;
  TTilePixels pixels;
  for (int i = 0; i < kTilePixels; ++i) {
    indexes[i] = static_cast<std::uint8_t>(i % 4);  // slots 0 to 3 in use
    pixels[i] = ToColor15(palette[indexes[i]]);
  }
  struct Case {
    const char* Name;
    std::function<void(TTilePixels&)> Edit;
    TTilePalette Palette;             // expected
    std::vector<int> ChangedIndexes;  // pixels whose index changes
  };
  // Slot 4 is the first that no pixel uses; its bit 15 (clear) stays.
  TTilePalette withNew = palette;
  withNew[4] = ToRecordColor(0x7C00);
  const Case cases[] = {
      {"pixels as they were", [](TTilePixels&) {}, palette, {}},
      {"a colour of an unused slot", [&](TTilePixels& p) { p[7] = ToColor15(palette[9]); }, palette, {7}},
      {"a colour the palette lacks",
       [](TTilePixels& p) { p[3] = 0x7C00, p[200] = 0x7C00; },
       withNew,
       {3, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTilePixels wanted = pixels;
    c.Edit(wanted);
    const TTileFit fit = FitTile(wanted, palette, indexes, false);
    ASSERT_TRUE(fit.Fits);
    EXPECT_FALSE(fit.Reduced);
    EXPECT_EQ(fit.Palette, c.Palette);
    for (int i = 0; i < kTilePixels; ++i) {
      EXPECT_EQ(ToColor15(fit.Palette[fit.Indexes[i]]), wanted[i]) << i;
      const bool changed =
          std::find(c.ChangedIndexes.begin(), c.ChangedIndexes.end(), i) != c.ChangedIndexes.end();
      if (!changed) {
        EXPECT_EQ(fit.Indexes[i], indexes[i]) << i;
      }
    }
  }
}

TEST(TileColors, SixteenColoursOverDoubledSlotsArePlacedAnew) {
  // Slots 0 and 1 hold the same colour and pixels 0 and 1 use one each; with 15 new colours beside it,
  // keeping both slots would need 17.
  TTilePalette palette = MarkedPalette();
  palette[1] = palette[0];
  TTileIndexes indexes;
  TTilePixels wanted;
  for (int i = 0; i < kTilePixels; ++i) {
    indexes[i] = static_cast<std::uint8_t>(i % 2);
    wanted[i] = i < 2 ? ToColor15(palette[0]) : static_cast<Color15>(0x0842 * (i % 15 + 1) + 1);
  }
  const TTileFit fit = FitTile(wanted, palette, indexes, false);
  ASSERT_TRUE(fit.Fits);
  for (int i = 0; i < kTilePixels; ++i) EXPECT_EQ(ToColor15(fit.Palette[fit.Indexes[i]]), wanted[i]) << i;
  EXPECT_EQ(fit.Indexes[0], fit.Indexes[1]);
}

TEST(TileColors, MoreThan16ColoursAreReducedOrRefused) {
  TTilePixels wanted;
  for (int i = 0; i < kTilePixels; ++i) wanted[i] = static_cast<Color15>((i % 20) << 10 | 7);
  const TTileFit refused = FitTile(wanted, MarkedPalette(), TTileIndexes{}, false);
  EXPECT_FALSE(refused.Fits);
  EXPECT_EQ(refused.ColorCount, 20);
  const TTileFit reduced = FitTile(wanted, MarkedPalette(), TTileIndexes{}, true);
  ASSERT_TRUE(reduced.Fits);
  EXPECT_TRUE(reduced.Reduced);
  int largest = 0;
  for (int i = 0; i < kTilePixels; ++i) {
    EXPECT_EQ(ToColor15(reduced.Palette[reduced.Indexes[i]]), reduced.Pixels[i]);
    largest = std::max(largest, std::abs((reduced.Pixels[i] >> 10) - (wanted[i] >> 10)));
  }
  EXPECT_EQ(reduced.LargestError, largest);
  EXPECT_GE(largest, 1);
  EXPECT_LE(largest, 2);  // 20 reds into 16 slots: no two steps between neighbours
}

}  // namespace
}  // namespace quillmar
