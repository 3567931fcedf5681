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
  // Eight bytes are read and four pixels written at a time rather than one by one: a sanitizer's build
  // checks every memory access, and the sheet is most of a record's pixels.
  static_assert(std::endian::native == std::endian::little, "bytes and pixels are taken lowest first");
  for (int column = 0; column < kTilesPerBand; ++column) {
    const Color15* palette = palettes.Palette(band * kTilesPerBand + column);
    std::uint64_t bytes;
    std::memcpy(&bytes, rowBytes + column * (kTileSize / 2), sizeof bytes);
    Color15* out = pixels + column * kTileSize;
    for (int quad = 0; quad < kTileSize / 4; ++quad, bytes >>= 16, out += 4) {
      const std::uint64_t four = std::uint64_t{palette[bytes & 0x0F]} |
                                 std::uint64_t{palette[(bytes >> 4) & 0x0F]} << 16 |
                                 std::uint64_t{palette[(bytes >> 8) & 0x0F]} << 32 |
                                 std::uint64_t{palette[(bytes >> 12) & 0x0F]} << 48;
      std::memcpy(out, &four, sizeof four);
    }
  }
}

}  // namespace quillmar
