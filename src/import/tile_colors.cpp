#include "import/tile_colors.h"

#include <libimagequant.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "import/color_depth.h"

namespace quillmar {
namespace {

int CountColors(const TTilePixels& pixels) {
  std::bitset<65536> seen;
  int count = 0;
  for (const Color15 pixel : pixels) {
    if (seen.test(pixel)) continue;
    seen.set(pixel);
    ++count;
  }
  return count;
}

int ChannelError(Color15 a, Color15 b) {
  return std::max(
      {std::abs(RedOf(a) - RedOf(b)), std::abs(GreenOf(a) - GreenOf(b)), std::abs(BlueOf(a) - BlueOf(b))});
}

// libimagequant's objects, each released by its own function.
struct TLiqRelease {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
  void operator()(liq_image* image) const { liq_image_destroy(image); }
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};

// The tile's colours reduced to at most 16 by libimagequant, without dithering.
TTilePixels ReduceColors(const TTilePixels& wanted) {
  std::array<std::uint8_t, 4 * kTilePixels> rgba;
  for (int i = 0; i < kTilePixels; ++i) {
    rgba[4 * i] = WidenChannel(RedOf(wanted[i]));
    rgba[4 * i + 1] = WidenChannel(GreenOf(wanted[i]));
    rgba[4 * i + 2] = WidenChannel(BlueOf(wanted[i]));
    rgba[4 * i + 3] = 255;
  }
  // The library's own speed: on 16 x 16 tiles its slowest setting gave no closer colours, only a longer run
  // (the README has the figure).
  const std::unique_ptr<liq_attr, TLiqRelease> attr(liq_attr_create());
  if (!attr) throw std::bad_alloc();
  liq_set_max_colors(attr.get(), kPaletteColors);
  const std::unique_ptr<liq_image, TLiqRelease> image(
      liq_image_create_rgba(attr.get(), rgba.data(), kTileSize, kTileSize, 0));
  if (!image) throw std::bad_alloc();
  liq_result* raw = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
    throw std::runtime_error("the colours of a tile could not be reduced");
  }
  const std::unique_ptr<liq_result, TLiqRelease> result(raw);
  liq_set_dithering_level(result.get(), 0);
  std::array<std::uint8_t, kTilePixels> indexes;
  liq_write_remapped_image(result.get(), image.get(), indexes.data(), indexes.size());
  const liq_palette* palette = liq_get_palette(result.get());
  TTilePixels reduced;
  for (int i = 0; i < kTilePixels; ++i) {
    const liq_color& c = palette->entries[indexes[i]];
    reduced[i] = PixelFromRgb(c.r, c.g, c.b);
  }
  return reduced;
}

// Gives every pixel a slot of palette holding its colour, preferring the slot it had; colours the palette
// lacks go to slots no pixel uses. False when the slots run out.
bool PlacePixels(const TTilePixels& pixels, const TTileIndexes& oldIndexes, bool keepOldSlots,
                 TTilePalette& palette, TTileIndexes& indexes) {
  std::array<bool, kPaletteColors> used{};
  std::array<bool, kTilePixels> placed{};
  if (keepOldSlots) {
    for (int i = 0; i < kTilePixels; ++i) {
      if (ToColor15(palette[oldIndexes[i]]) == pixels[i]) {
        indexes[i] = oldIndexes[i];
        used[oldIndexes[i]] = placed[i] = true;
      }
    }
  }
  // A colour the palette has: the slot already in use for it, else the first that holds it. Every pixel of
  // a colour gets the slot its first pixel got, so a run of one colour is looked up once.
  std::optional<Color15> lastColor;
  int slot = -1;
  for (int i = 0; i < kTilePixels; ++i) {
    if (placed[i]) continue;
    if (pixels[i] != lastColor) {
      lastColor = pixels[i];
      slot = -1;
      for (int s = 0; s < kPaletteColors && slot < 0; ++s)
        if (used[s] && ToColor15(palette[s]) == pixels[i]) slot = s;
      for (int s = 0; s < kPaletteColors && slot < 0; ++s)
        if (ToColor15(palette[s]) == pixels[i]) slot = s;
    }
    if (slot < 0) continue;
    indexes[i] = static_cast<std::uint8_t>(slot);
    used[slot] = placed[i] = true;
  }
  // Colours the palette lacks, each in the first slot that no pixel uses; bit 15 of the word stays.
  for (int i = 0; i < kTilePixels; ++i) {
    if (placed[i]) continue;
    int slot = -1;
    for (int s = 0; s < kPaletteColors && slot < 0; ++s)
      if (!used[s]) slot = s;
    if (slot < 0) return false;
    palette[slot] = static_cast<RecordColor>((palette[slot] & 0x8000) | ToRecordColor(pixels[i]));
    used[slot] = true;
    for (int j = i; j < kTilePixels; ++j) {
      if (!placed[j] && pixels[j] == pixels[i]) {
        indexes[j] = static_cast<std::uint8_t>(slot);
        placed[j] = true;
      }
    }
  }
  return true;
}

}  // namespace

TTileFit FitTile(const TTilePixels& wanted, const TTilePalette& oldPalette, const TTileIndexes& oldIndexes,
                 bool allowReduce) {
  TTileFit fit;
  fit.ColorCount = CountColors(wanted);
  fit.Pixels = wanted;
  if (fit.ColorCount > kPaletteColors) {
    if (!allowReduce) return fit;
    fit.Pixels = ReduceColors(wanted);
    fit.Reduced = true;
    for (int i = 0; i < kTilePixels; ++i)
      fit.LargestError = std::max(fit.LargestError, ChannelError(wanted[i], fit.Pixels[i]));
  }
  fit.Palette = oldPalette;
  // Pixels that keep their slots first; when a colour held in two slots leaves too few free ones, place
  // every colour anew, which always fits 16 colours.
  if (!PlacePixels(fit.Pixels, oldIndexes, true, fit.Palette, fit.Indexes)) {
    fit.Palette = oldPalette;
    PlacePixels(fit.Pixels, oldIndexes, false, fit.Palette, fit.Indexes);
  }
  fit.Fits = true;
  return fit;
}

}  // namespace quillmar
