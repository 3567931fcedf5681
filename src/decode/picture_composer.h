// Composing a picture from a tile map: every cell of the map is one 16 x 16 square of the picture.
#pragma once

#include <cstdint>

#include "decode/tile_sheet.h"
#include "platform/bitmap15.h"

namespace quillmar {

// Paints the mapWidth x mapHeight cells of the map (little-endian 16-bit words, row by row) into picture,
// cell (row, column) at (xOrigin + 16 x column, 16 x row). A zero cell is black; the k-th nonzero cell shows
// tile k of sheet (at (16 x (k mod 16), 16 x (k div 16))), or black when that tile lies below the sheet.
// Fails with std::invalid_argument when the cells don't fit the picture or mapWidth is above 255.
void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, TBitmap15& picture);
// The same within the areaWidth x areaHeight pixels at (xOrigin, 0): the cells are cut where they leave
// the area, and the area is black wherever they don't reach. Fails with std::invalid_argument when the area
// doesn't fit the picture or mapWidth is above 255.
void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, int areaWidth, int areaHeight, TBitmap15& picture);

// The sheet as its rows' bytes before they are decoded: Rows rows of 128 bytes, row after row, and the
// palettes that DecodeSheetBand gives them.
struct TUndecodedSheet {
  const std::uint8_t* Bytes = nullptr;
  int Rows = 0;
  const TPaletteStore* Palettes = nullptr;
};
// The same as ComposePicture(sheet, ...) with the sheet that DecodeSheetBand makes of sheet's bytes,
// without making it: each cell's tile is decoded straight into its place in the picture. The same failures.
void ComposePicture(const TUndecodedSheet& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, TBitmap15& picture);

}  // namespace quillmar
