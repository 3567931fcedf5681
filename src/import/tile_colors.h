// Fitting the pixels of one 16 x 16 tile into its 16-colour palette.
#pragma once

#include <array>
#include <cstdint>

#include "decode/record_header.h"
#include "platform/bitmap15.h"

namespace quillmar {

inline constexpr int kTilePixels = kTileSize * kTileSize;
using TTilePixels = std::array<Color15, kTilePixels>;  // row by row
using TTileIndexes = std::array<std::uint8_t, kTilePixels>;
using TTilePalette = std::array<RecordColor, kPaletteColors>;

struct TTileFit {
  bool Fits = false;       // false only when the tile has more than 16 colours and reducing was not allowed
  int ColorCount = 0;      // distinct colours of the wanted pixels
  bool Reduced = false;    // the colours were reduced to 16
  int LargestError = 0;    // the largest difference of one 5-bit channel that the reduction made
  TTilePixels Pixels{};    // what the tile shows with the new palette and indexes
  TTilePalette Palette{};  // the palette words to store
  TTileIndexes Indexes{};  // the colour index of every pixel
};

// Fits wanted into the tile whose palette words and colour indexes are oldPalette and oldIndexes. A pixel
// keeps its index while that slot still has its colour, and the palette keeps every word (bit 15 too) that
// the new pixels don't need changed; colours that the palette lacks go to slots that no pixel uses. A tile
// of more than 16 colours is reduced to 16 when allowReduce, else comes back with Fits false.
TTileFit FitTile(const TTilePixels& wanted, const TTilePalette& oldPalette, const TTileIndexes& oldIndexes,
                 bool allowReduce);

}  // namespace quillmar
