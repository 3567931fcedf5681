// The checked patch of one record: new bytes for the tiles whose pixels changed, accepted only when the
// decoding of those bytes gives the picture wanted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "import/record_layout.h"
#include "platform/bitmap15.h"

namespace quillmar {

class TCellRefusals;

// What one record of an entry should show: a picture of the record's own size, and which of its pixels are
// asked for (the others may stay as they are).
struct TRecordWish {
  TBitmap15 Wanted;
  // The pixels asked for are those of the top left AskedWidth x AskedHeight: the part of the record that
  // the entry's picture shows.
  int AskedWidth = 0;
  int AskedHeight = 0;
  int CellColumnOrigin = 0;  // added to the column of a cell in messages (the right half of a pair)

  // How many pixels of row y are asked for from column x on, up to count.
  int AskedFrom(int x, int y, int count) const {
    return y < AskedHeight ? std::clamp(AskedWidth - x, 0, count) : 0;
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
// Fails with EImportRefusal naming every cell and its reason when the wish needs more than the record holds;
// given refusals, adds those cells to it instead and returns the patch unfinished (Changed false).
// shown is the record's picture as these bytes give it, at slot 0.
TRecordPatch PatchRecord(const TRecordBytes& record, TBitmap15 shown, const TRecordWish& wish,
                         const TByteUses& others, bool exact, TCellRefusals* refusals = nullptr);

}  // namespace quillmar
