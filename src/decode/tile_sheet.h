// Decoding the tile sheet: 4-bit sheet rows become rows of pixels, each tile in colours of its own palette.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decode/record_header.h"
#include "platform/bitmap15.h"

namespace quillmar {

// The palettes of one record, held as pixels. Palettes 0 to TileCount - 1 come from the record; every other
// palette, and whatever part of the table the archive did not deliver, is black.
class TPaletteStore {
 public:
  // TileCount is one byte, so at most 255 palettes are read and palette 255 stays black for every tile
  // number from 255 on.
  static constexpr int kPalettes = 256;
  static constexpr std::size_t kReadCapacity = std::size_t{255} * kPaletteBytes;

  // The store the palette table is read into, zero until the read fills it.
  std::uint8_t* ReadBuffer() { return Raw_; }
  // Converts palettes 0 to tileCount - 1 from the bytes read.
  void Convert(int tileCount);
  // The 16 pixels of palette p (any p >= 0).
  const Color15* Palette(int p) const { return Colors_[std::min(p, kPalettes - 1)]; }

 private:
  std::uint8_t Raw_[kReadCapacity] = {};
  Color15 Colors_[kPalettes][kPaletteColors] = {};
};

// Decodes one 128-byte sheet row of band `band` into 256 pixels: byte k gives pixel 2k its low nibble and
// pixel 2k + 1 its high nibble, both indexes into the palette of the tile the byte lies in.
void DecodeSheetRow(const std::uint8_t* rowBytes, int band, const TPaletteStore& palettes, Color15* pixels);

}  // namespace quillmar
