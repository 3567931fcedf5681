// The marked picture of `export --editable`: every cell that import would refuse to change is covered by a
// hatch that no picture of a record can show (records have no translucency, and their cells are whole
// 16 x 16 tiles).
#pragma once

#include <string>
#include <vector>

#include "import/cell_faults.h"
#include "platform/bitmap15.h"

namespace quillmar {

// Covers each cell of cells that has a fault: red where the cell can never change (an empty cell, a tile
// without data or palette, the black strip of a pair), orange where bytes that another part of the record
// or another record reads forbid it.
void MarkRefusingCells(TBitmap15& picture, const std::vector<TCellFaultAt>& cells);

// The legend line of a fault's marking, "red hatch: empty cells, always black".
std::string MarkLegend(TCellFault fault);

}  // namespace quillmar
