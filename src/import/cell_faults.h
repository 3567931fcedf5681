// Why a cell of an entry's picture can't take new pixels: the one answer that both the import's refusals
// and the marked pictures of `export --editable` use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/entry_import.h"
#include "import/record_layout.h"

namespace quillmar {

enum class TCellFault {
  None,
  EmptyCell,          // a zero map cell, always black
  NoTileData,         // its tile has no data rows of its own in the record
  NoPalette,          // its tile has no palette of its own in the record
  PaletteIsTileData,  // the record reads its tile's palette as tile data of another tile
  ReadByOtherRecord,  // another record reads its tile's bytes
  BlackStrip,         // beside the left record of a pair, where the pair shows black
  BothHalves,         // a pair of one record twice: both halves show it
  TooManyColours,     // only as a refusal, with --exact: the pixels asked for hold more than 16 colours
};

struct TCellFaultAt {
  int Column = 0;  // the cell of the entry's picture
  int Row = 0;
  TCellFault Fault = TCellFault::None;
  int Tile = 0;            // the tile the cell shows
  std::int64_t Other = 0;  // the other tile, the other record's offset, or the colour count
};

// The faults of the cells of one record.
class TRecordCellFaults {
 public:
  // record must outlive this.
  explicit TRecordCellFaults(const TRecordBytes& record);
  // The fault of the map cell (column, row), which shows tile (the running number of nonzero cells), against
  // the records of others (the record itself aside); Fault is None where the cell can take new pixels.
  TCellFaultAt Fault(int column, int row, int tile, const TByteUses& others) const;

 private:
  const TRecordBytes& Record_;
  TByteUses TileRows_;  // the sheet rows of every tile that can have colours, each owned by its tile number;
                        // left empty where no palette lies among them
  TByteRange Own_;      // from the first to the last byte of the palettes and sheet rows of the tiles
  // Whether another record of Others_ reads a byte of Own_, asked at the first cell that needs it.
  mutable const TByteUses* Others_ = nullptr;
  mutable bool OthersMeet_ = false;
};

// Every cell of the entry's picture that records (one, or a pair left then right) show, with its fault
// (None included), row by row; others as for PlanEntryImport.
std::vector<TCellFaultAt> EntryCellFaults(const std::vector<TRecordBytes>& records, bool sameRecordTwice,
                                          const TByteUses& others);

// The refusing cells of one picture, told together and grouped by reason.
class TCellRefusals {
 public:
  void Add(const TCellFaultAt& fault) { Faults_.push_back(fault); }
  bool Empty() const { return Faults_.empty(); }
  // "cell (C, R) REASON" for a reason met once, "cells (C, R), (C, R): REASONS" for one met more often (the
  // first 12 and "... (N cells)" past them), reasons apart by "; ".
  std::string Text() const;
  // Fails with EImportRefusal(Text()) unless Empty.
  void ThrowIfAny() const;

 private:
  std::vector<TCellFaultAt> Faults_;
};

}  // namespace quillmar
