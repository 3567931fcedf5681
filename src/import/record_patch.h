// The checked patch of one record: new bytes for the tiles whose pixels changed, accepted only when the
// decoding of those bytes gives the picture wanted.
#pragma once

#include <cstdint>
#include <vector>

#include "import/record_layout.h"
#include "platform/bitmap15.h"

namespace quillmar {

// What one record of an entry should show: a picture of the record's own size, and which of its pixels are
// asked for (the others may stay as they are).
struct TRecordWish {
  TBitmap15 Wanted;
  std::vector<bool> Asked;   // row by row, Wanted.Width() x Wanted.Height(); empty: every pixel is asked for
  int CellColumnOrigin = 0;  // added to the column of a cell in messages (the right half of a pair)

  bool IsAsked(int x, int y) const {
    return Asked.empty() || Asked[static_cast<std::size_t>(y) * Wanted.Width() + x];
  }
};

// A tile whose colours were reduced to 16.
struct TColorReduction {
  int Tile = 0;
  int Column = 0;  // its cell, as messages count them
  int Row = 0;
  int Colors = 0;        // before the reduction
  int LargestError = 0;  // the largest difference of one 5-bit channel
};

struct TRecordPatch {
  TRecordBytes Record;  // the new bytes (the old ones when nothing changed)
  bool Changed = false;
  TBitmap15 Result;  // the record's picture from the new bytes
  std::vector<TColorReduction> Reductions;
};

// Patches record so that it shows wish. Only nonzero cells whose tile has its data rows inside the tile
// data and its palette inside the palette table change, and only bytes that neither another part of this
// record nor another record of others shapes. Tiles of more than 16 colours are reduced unless exact.
// Fails with EImportRefusal naming the cell and the reason when the wish needs more than the record holds.
TRecordPatch PatchRecord(const TRecordBytes& record, const TRecordWish& wish, const TByteUses& others,
                         bool exact);

}  // namespace quillmar
