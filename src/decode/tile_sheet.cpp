#include "decode/tile_sheet.h"

#include <bit>
#include <cstring>

namespace quillmar {

void TPaletteStore::Convert(int tileCount) {
  tileCount = std::clamp(tileCount, 0, kPalettes - 1);
  for (int p = 0; p < tileCount; ++p) {
    for (int i = 0; i < kPaletteColors; ++i) {
      const std::uint8_t* word = Raw_ + p * kPaletteBytes + 2 * i;
      Colors_[p][i] = ToColor15(static_cast<RecordColor>(word[0] | (word[1] << 8)));
    }
  }
}

void DecodeSheetRow(const std::uint8_t* rowBytes, int band, const TPaletteStore& palettes, Color15* pixels) {
  // A tile's 16 pixels are made in a local store and copied out at once: one copy of the palette and one of
  // the pixels per tile instead of a memory access per pixel, which the sanitizers' builds check one by one.
  for (int column = 0; column < kTilesPerBand; ++column) {
    Color15 palette[kPaletteColors];
    std::memcpy(palette, palettes.Palette(band * kTilesPerBand + column), sizeof palette);
    static_assert(std::endian::native == std::endian::little, "the tile's bytes are taken first byte lowest");
    std::uint64_t bytes;
    std::memcpy(&bytes, rowBytes + column * (kTileSize / 2), sizeof bytes);
    Color15 tileRow[kTileSize];
    for (int b = 0; b < kTileSize / 2; ++b, bytes >>= 8) {
      tileRow[2 * b] = palette[bytes & 0x0F];
      tileRow[2 * b + 1] = palette[(bytes >> 4) & 0x0F];
    }
    std::memcpy(pixels + column * kTileSize, tileRow, sizeof tileRow);
  }
}

}  // namespace quillmar
