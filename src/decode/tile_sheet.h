// Decoding the tile sheet: 4-bit sheet rows become rows of pixels, each tile in colours of its own palette.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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
  alignas(16) Color15 Colors_[kPalettes][kPaletteColors] = {};
};

// Decodes one tile: 16 rows of 8 bytes, rowBytes apart, become 16 rows of 16 pixels, outStride pixels
// apart (negative for a bitmap's rows, which lie bottom-up). Byte k of a row gives pixel 2k its low nibble
// and pixel 2k + 1 its high nibble, both indexes into palette.
using TTileDecoder = void (*)(const std::uint8_t* rows, std::ptrdiff_t rowBytes, const Color15* palette,
                              Color15* out, std::ptrdiff_t outStride);
// The fastest tile decoder this processor runs.
TTileDecoder TileDecoder();
// Every tile decoder this processor runs, the portable one first: they give the same pixels.
std::vector<TTileDecoder> TileDecoders();

// Decodes the 16 sheet rows of band `band` (16 x 128 bytes, row after row) into rows 16 x band to
// 16 x band + 15 of sheet, which is 256 pixels wide and has them: tile t of the band in palette
// 16 x band + t.
void DecodeSheetBand(const std::uint8_t* bandBytes, int band, const TPaletteStore& palettes,
                     TBitmap15& sheet);

}  // namespace quillmar
