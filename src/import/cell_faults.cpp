/*
 * Decides for each cell of an entry's picture whether it can take new pixels, and words the
 * refusal where it can't. EntryCellFaults builds one TRecordCellFaults per record, walks that
 * record's map with a running tile number, then lays the answers out as the picture shows them:
 * one record, or two side by side. TCellRefusals gathers faults separately and turns them into one
 * message or an EImportRefusal. A cell carries a single fault, the first that the checks meet, so
 * the order of the checks decides which reason is told.
 */
#include "import/cell_faults.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "import/import_refusal.h"

namespace quillmar {
namespace {

std::string TileText(int tile) {
  return "shows tile " + std::to_string(tile);
}

// The reason of one cell, as a refusal of that cell alone gives it.
std::string SingleReason(const TCellFaultAt& f) {
  switch (f.Fault) {
    case TCellFault::EmptyCell:
      return "is an empty cell, which is always black";
    case TCellFault::NoTileData:
      return TileText(f.Tile) + ", which has no tile data of its own in the record";
    case TCellFault::NoPalette:
      return TileText(f.Tile) + ", which has no palette of its own in the record";
    case TCellFault::PaletteIsTileData:
      return TileText(f.Tile) + ", whose palette the record also reads as tile data of tile " +
             std::to_string(f.Other);
    case TCellFault::ReadByOtherRecord:
      return TileText(f.Tile) + ", whose bytes the record at offset " + std::to_string(f.Other) +
             " also reads";
    case TCellFault::BlackStrip:
      return "lies beside the left record's picture, where the pair shows black";
    case TCellFault::BothHalves:
      return "is shown by both halves of the pair, which would have to differ";
    case TCellFault::TooManyColours:
      return TileText(f.Tile) + " in " + std::to_string(f.Other) + " colours; a tile holds 16";
    case TCellFault::None:
      break;
  }
  return {};
}

// The reason shared by several cells.
std::string GroupReason(const TCellFaultAt& f) {
  // The text doubles as the grouping key in TCellRefusals::Text, so tile numbers and colour
  // counts, which would split a group, stay out. The offset stays in: cells read by records at
  // 4096 and at 8192 form two groups.
  switch (f.Fault) {
    case TCellFault::EmptyCell:
      return "empty cells, always black";
    case TCellFault::NoTileData:
      return "tiles without tile data of their own in the record";
    case TCellFault::NoPalette:
      return "tiles without a palette of their own in the record";
    case TCellFault::PaletteIsTileData:
      return "tiles whose palettes the record also reads as tile data of other tiles";
    case TCellFault::ReadByOtherRecord:
      return "tiles whose bytes the record at offset " + std::to_string(f.Other) + " also reads";
    case TCellFault::BlackStrip:
      return "beside the left record's picture, where the pair shows black";
    case TCellFault::BothHalves:
      return "shown by both halves of the pair, which would have to differ";
    case TCellFault::TooManyColours:
      return "tiles of more than 16 colours; a tile holds 16";
    case TCellFault::None:
      break;
  }
  return {};
}

std::string CellText(const TCellFaultAt& f) {
  return "(" + std::to_string(f.Column) + ", " + std::to_string(f.Row) + ")";
}

}  // namespace

TRecordCellFaults::TRecordCellFaults(const TRecordBytes& record) : Record_(record) {
  const int coloured = record.ColouredTiles();
  TByteRange sheet{0, 0};
  for (int tile = 0; tile < coloured; ++tile) {
    const TByteRange first = TileRowRange(tile, 0);
    const TByteRange last = TileRowRange(tile, kTileSize - 1);
    // The first tile sets the span outright; merging it with the initial {0, 0} would pull Begin
    // down to 0.
    sheet = tile == 0 ? TByteRange{first.Begin, last.End}
                      : TByteRange{std::min(sheet.Begin, first.Begin), std::max(sheet.End, last.End)};
  }
  const std::int64_t palettes = record.Header.PalettePos();
  const TByteRange table{palettes, palettes + std::int64_t{kPaletteBytes} * record.Header.PaletteCount};
  // Only a palette among the sheet rows is ever asked about them.
  if (table.Intersects(sheet)) {
    // Each line is added on its own under its tile's number, because tiles of one band share sheet
    // rows: a single range from a tile's first line to its last would claim its neighbours' bytes
    // too.
    for (int tile = 0; tile < coloured; ++tile)
      for (int line = 0; line < kTileSize; ++line) TileRows_.AddRange(TileRowRange(tile, line), tile);
  }
  // An empty side is left out, since its position alone would stretch the span. The span may cover
  // a gap between palettes and sheet, so it can only rule other readers out, not prove one.
  Own_ = coloured == 0 ? table
         : table.End <= table.Begin
             ? sheet
             : TByteRange{std::min(table.Begin, sheet.Begin), std::max(table.End, sheet.End)};
}

TCellFaultAt TRecordCellFaults::Fault(int column, int row, int tile, const TByteUses& others) const {
  const TRecordBytes& record = Record_;
  TCellFaultAt result;
  result.Column = column;
  result.Row = row;
  result.Tile = tile;
  const RecordHeader& header = record.Header;
  // Map cells are two bytes each, row by row: with a MapWidth of 20, column 3 of row 2 is cell 43,
  // 86 bytes into the map.
  const std::int64_t cellAt = MapRange(header).Begin + 2 * (std::int64_t{row} * header.MapWidth + column);
  if ((record.At(cellAt) | record.At(cellAt + 1)) == 0) {
    result.Fault = TCellFault::EmptyCell;
    return result;
  }
  // The sheet row of the tile's last line. A tile of the second band ends at row 2 * kTileSize -
  // 1, so TileCount, which bounds the sheet rows as well as the tiles, must be at least 2 *
  // kTileSize for it.
  const int lastRow = kTileSize * (tile / kTilesPerBand) + kTileSize - 1;
  if (tile >= kTilesPerBand * header.MapHeight || tile >= header.TileCount || lastRow >= header.TileCount) {
    result.Fault = TCellFault::NoTileData;
    return result;
  }
  if (tile >= header.PaletteCount) {
    result.Fault = TCellFault::NoPalette;
    return result;
  }
  // Both lie before the map, which the archive delivered, or the cell would read as empty.
  const TByteRange palette = PaletteRange(header, tile);
  // Sheet rows past the tile data run on into the palette table: a palette there is also tile data.
  for (const std::int64_t other : TileRows_.Readers(palette)) {
    if (other != tile) {
      result.Fault = TCellFault::PaletteIsTileData;
      result.Other = other;
      return result;
    }
  }
  // The answer is remembered by the address of others, so that set must not change between calls
  // on one object. The call writes these members although it is const, so threads can't share an
  // object without a lock.
  if (Others_ != &others) {
    // Most records share no byte with another: one question then answers every cell.
    Others_ = &others;
    OthersMeet_ =
        others.OtherReader({record.Offset + Own_.Begin, record.Offset + Own_.End}, record.Offset) >= 0;
  }
  if (!OthersMeet_) return result;
  // Now the exact ranges decide, the palette first: when one record reads the palette and another
  // the tile's lines, the palette's reader is the one reported. Offsets within the record become
  // archive offsets by adding record.Offset.
  std::vector<TByteRange> own = {palette};
  for (int line = 0; line < kTileSize; ++line) own.push_back(TileRowRange(tile, line));
  for (const TByteRange& range : own) {
    const std::int64_t reader =
        others.OtherReader({record.Offset + range.Begin, record.Offset + range.End}, record.Offset);
    if (reader >= 0) {
      result.Fault = TCellFault::ReadByOtherRecord;
      result.Other = reader;
      return result;
    }
  }
  return result;
}

std::vector<TCellFaultAt> EntryCellFaults(const std::vector<TRecordBytes>& records, bool sameRecordTwice,
                                          const TByteUses& others) {
  std::vector<TCellFaultAt> cells;
  if (records.empty()) return cells;
  const RecordHeader& shape = records.back().Header;  // the right record decides a pair's size
  const bool pair = records.size() == 2;
  // Each record's faults by its own cell, with the running tile number.
  std::vector<std::vector<TCellFaultAt>> own(records.size());
  for (std::size_t slot = 0; slot < records.size(); ++slot) {
    const TRecordBytes& record = records[slot];
    const TRecordCellFaults faults(record);
    const RecordHeader& header = record.Header;
    const std::int64_t mapAt = MapRange(header).Begin;
    int tile = 0;
    for (int row = 0; row < header.MapHeight; ++row) {
      for (int column = 0; column < header.MapWidth; ++column) {
        own[slot].push_back(faults.Fault(column, row, tile, others));
        const std::int64_t cellAt = mapAt + 2 * (std::int64_t{row} * header.MapWidth + column);
        // The number counts nonzero cells, whatever their fault, and ignores the value in the map:
        // cells 5, 0, 7 show tile 0, nothing, and tile 1. Skipping a faulty cell here would shift
        // every later tile.
        if ((record.At(cellAt) | record.At(cellAt + 1)) != 0) ++tile;
      }
    }
  }
  const int halfColumns = shape.MapWidth;
  for (int row = 0; row < shape.MapHeight; ++row) {
    // With a left record 10 cells wide and a right one 12 wide, the picture has 24 columns: 10 and
    // 11 are black strip, and 12 is the right record's column 0. Left cells beyond the right
    // record's size are not listed.
    for (int column = 0; column < (pair ? 2 : 1) * halfColumns; ++column) {
      const std::size_t slot = pair && column >= halfColumns ? 1 : 0;
      const int ownColumn = slot == 1 ? column - halfColumns : column;
      const RecordHeader& header = records[slot].Header;
      TCellFaultAt cell;
      if (ownColumn < header.MapWidth && row < header.MapHeight) {
        cell = own[slot][static_cast<std::size_t>(row * header.MapWidth + ownColumn)];
        // Only a cell without a fault of its own gets this one, so the more particular reason is
        // kept.
        if (cell.Fault == TCellFault::None && pair && sameRecordTwice) cell.Fault = TCellFault::BothHalves;
      } else {
        cell.Fault = TCellFault::BlackStrip;
      }
      // Fault gave the place within its own record; the picture's place replaces it, so column 0
      // of a right record becomes halfColumns.
      cell.Column = column;
      cell.Row = row;
      cells.push_back(cell);
    }
  }
  return cells;
}

std::string TCellRefusals::Text() const {
  // Reasons in the order they are first met, each with its cells row by row.
  std::vector<std::pair<std::string, std::vector<TCellFaultAt>>> groups;
  for (const TCellFaultAt& fault : Faults_) {
    const std::string key = GroupReason(fault);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (group == groups.end()) {
      groups.push_back({key, {}});
      // push_back may move the groups and invalidate the iterator, so it is taken anew.
      group = groups.end() - 1;
    }
    group->second.push_back(fault);
  }
  constexpr std::size_t kListed = 12;
  std::string text;
  for (auto& [reason, cells] : groups) {
    // Faults may have been added in any order; a cell added twice is listed and counted twice.
    std::sort(cells.begin(), cells.end(), [](const TCellFaultAt& a, const TCellFaultAt& b) {
      return std::tie(a.Row, a.Column) < std::tie(b.Row, b.Column);
    });
    if (!text.empty()) text += "; ";
    if (cells.size() == 1) {
      text += "cell " + CellText(cells[0]) + " " + SingleReason(cells[0]);
      continue;
    }
    text += "cells ";
    for (std::size_t i = 0; i < std::min(cells.size(), kListed); ++i)
      text += (i ? ", " : "") + CellText(cells[i]);
    // The number is the whole group's, not the rest: 13 cells give 12 places and "(13 cells)".
    if (cells.size() > kListed) text += " ... (" + std::to_string(cells.size()) + " cells)";
    text += ": " + reason;
  }
  return text;
}

// Tests the list, not the text, so a fault of None must not be added: it would refuse the import
// without a reason.
void TCellRefusals::ThrowIfAny() const {
  if (!Empty()) throw EImportRefusal(Text());
}

}  // namespace quillmar
