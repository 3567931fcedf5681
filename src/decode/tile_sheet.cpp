#include "decode/tile_sheet.h"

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
  for (int column = 0; column < kTilesPerBand; ++column) {
    const Color15* palette = palettes.Palette(band * kTilesPerBand + column);
    const std::uint8_t* bytes = rowBytes + column * (kTileSize / 2);
    Color15* out = pixels + column * kTileSize;
    for (int b = 0; b < kTileSize / 2; ++b) {
      out[2 * b] = palette[bytes[b] & 0x0F];
      out[2 * b + 1] = palette[bytes[b] >> 4];
    }
  }
}

}  // namespace quillmar
