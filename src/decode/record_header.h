// The layout of an image record: its header fields, the positions they lead to, and the colour words of
// its palettes. Shared by the reader and the encoder so that both agree on every byte.
#pragma once

#include <cstdint>

#include "platform/bitmap15.h"

namespace quillmar {

// The 16-bit colour word of a record's palettes: red in bits 0 to 4, green 5 to 9, blue 10 to 14, bit 15
// ignored.
using RecordColor = std::uint16_t;

inline constexpr int kRecordHeaderSize = 16;
inline constexpr int kSheetRowBytes = 128;  // one 256-pixel sheet row at 4 bits per pixel
inline constexpr int kSheetWidth = 256;     // pixels, 16 tiles
inline constexpr int kTilesPerBand = 16;
inline constexpr int kTileSize = 16;  // pixels each way
inline constexpr int kPaletteColors = 16;
inline constexpr int kPaletteBytes = 32;
inline constexpr int kMapGapBytes = 12;  // reserved bytes between the palette table and the map

// Where the four header fields lie, relative to the record start; MapHeight follows MapWidth.
inline constexpr int kTileCountAt = 4;
inline constexpr int kPaletteCountAt = 6;
inline constexpr int kMapWidthAt = 8;
inline constexpr int kMapHeightAt = 9;

// The four header fields that are read; each is one unsigned byte, no reserved byte widens it.
struct RecordHeader {
  std::uint8_t TileCount = 0;     // rows of tile data, and palettes read
  std::uint8_t PaletteCount = 0;  // palettes stored, only used to find the map
  std::uint8_t MapWidth = 0;
  std::uint8_t MapHeight = 0;

  // Relative position of the palette table.
  std::int64_t PalettePos() const { return kRecordHeaderSize + std::int64_t{kSheetRowBytes} * TileCount; }
  // Relative position of the tile map, behind the whole palette table and the reserved gap.
  std::int64_t MapPos() const {
    return PalettePos() + std::int64_t{kPaletteBytes} * PaletteCount + kMapGapBytes;
  }
  int MapCells() const { return int{MapWidth} * MapHeight; }
  // Rows of the tile sheet: 16 per map row, however many tiles the record stores.
  int SheetRows() const { return kTileSize * MapHeight; }
};

// The pixel of a palette colour: red and blue change places, bit 15 is dropped.
constexpr Color15 ToColor15(RecordColor w) {
  return static_cast<Color15>(((w & 0x1F) << 10) | (w & 0x3E0) | ((w & 0x7C00) >> 10));
}
// The palette colour of a pixel (the same exchange the other way).
constexpr RecordColor ToRecordColor(Color15 c) {
  return ToColor15(c);
}

}  // namespace quillmar
