/*
 * Walks the record's map cell by cell, compares the pixels asked for with those shown, and fits
 * each differing tile into its own palette and index bytes in a copy of the record. A refused cell
 * is noted and the walk goes on, so that all of them are told together. Changed bytes are accepted
 * only once decoding them gives the picture built up alongside.
 */
#include "import/record_patch.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "import/cell_faults.h"
#include "import/import_refusal.h"
#include "import/tile_colors.h"

namespace quillmar {
namespace {

// Low byte first, the order in which the palette is read below: 0x7C1F is stored as 1F, 7C. Both
// positions must lie inside bytes.
void PutWord(std::vector<std::uint8_t>& bytes, std::int64_t at, std::uint16_t word) {
  bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(word & 0xFF);
  bytes[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

TRecordPatch PatchRecord(const TRecordBytes& record, TBitmap15 shown, const TRecordWish& wish,
                         const TByteUses& others, bool exact, TCellRefusals* refusals) {
  // Without a list from the caller, refusals gather here and are thrown at the end. A caller's
  // list may already hold other cells, so anyRefused tells whether this call refused one.
  TCellRefusals ownRefusals;
  TCellRefusals& refused = refusals != nullptr ? *refusals : ownRefusals;
  bool anyRefused = false;
  std::optional<TRecordCellFaults> cellFaults;  // made at the first cell that differs
  TRecordPatch patch;
  patch.Record = record;
  TBitmap15 current = std::move(shown);
  const RecordHeader& header = record.Header;
  // The loops below index both pictures with the same rows and columns, so their sizes must agree.
  if (wish.Wanted.Width() != current.Width() || wish.Wanted.Height() != current.Height()) {
    throw EImportRefusal("the picture is " + std::to_string(wish.Wanted.Width()) + " x " +
                         std::to_string(wish.Wanted.Height()) + " pixels, but the record's is " +
                         std::to_string(current.Width()) + " x " + std::to_string(current.Height()));
  }
  TBitmap15 expected;  // the picture the new bytes must give, made at the first change
  const TByteRange map = MapRange(header);
  int tile = 0;  // the running tile number
  for (int row = 0; row < header.MapHeight; ++row) {
    for (int column = 0; column < header.MapWidth; ++column) {
      const std::int64_t cellAt = map.Begin + 2 * (std::int64_t{row} * header.MapWidth + column);
      const bool nonzero = (record.At(cellAt) | record.At(cellAt + 1)) != 0;
      // Whether a pixel asked for differs from what the record shows.
      const int x0 = kTileSize * column;
      bool differs = false;
      for (int y = kTileSize * row; y < kTileSize * row + kTileSize && !differs; ++y) {
        const Color15* wanted = wish.Wanted.Row(y) + x0;
        // With AskedWidth 40, a cell at x0 = 32 compares 8 pixels a row; one at x0 = 48 compares
        // none and so can't differ.
        differs = !std::equal(wanted, wanted + wish.AskedFrom(x0, y, kTileSize), current.Row(y) + x0);
      }
      // Tiles are numbered by counting nonzero cells, so the count must advance even where nothing
      // differs. A blank cell gets the number that the next nonzero one will have, not a tile of
      // its own.
      const int shownTile = tile;
      if (nonzero) ++tile;
      if (!differs) continue;
      // The cell's pixels: those asked for from the wish, the others as the record shows them.
      TTilePixels pixels;
      for (int y = 0; y < kTileSize; ++y) {
        const int py = kTileSize * row + y;
        const int asked = wish.AskedFrom(x0, py, kTileSize);
        Color15* line = pixels.data() + kTileSize * y;
        std::copy_n(wish.Wanted.Row(py) + x0, asked, line);
        std::copy(current.Row(py) + x0 + asked, current.Row(py) + x0 + kTileSize, line + asked);
      }
      const int messageColumn = wish.CellColumnOrigin + column;
      if (!cellFaults) cellFaults.emplace(record);
      TCellFaultAt fault = cellFaults->Fault(column, row, shownTile, others);
      if (fault.Fault != TCellFault::None) {
        fault.Column = messageColumn;
        refused.Add(fault);
        anyRefused = true;
        continue;
      }

      TTilePalette palette;
      const std::int64_t paletteAt = PaletteRange(header, shownTile).Begin;
      for (int i = 0; i < kPaletteColors; ++i) {
        palette[i] =
            static_cast<RecordColor>(record.At(paletteAt + 2 * i) | (record.At(paletteAt + 2 * i + 1) << 8));
      }
      TTileIndexes indexes;
      for (int y = 0; y < kTileSize; ++y) {
        const std::int64_t rowAt = TileRowRange(shownTile, y).Begin;
        for (int b = 0; b < kTileSize / 2; ++b) {
          // The low four bits are the left pixel: 0x3A gives indexes 10, then 3. The packing
          // further down must keep this order.
          const std::uint8_t byte = record.At(rowAt + b);
          indexes[kTileSize * y + 2 * b] = byte & 0x0F;
          indexes[kTileSize * y + 2 * b + 1] = byte >> 4;
        }
      }
      const TTileFit fit = FitTile(pixels, palette, indexes, !exact);
      if (!fit.Fits) {
        refused.Add({messageColumn, row, TCellFault::TooManyColours, shownTile, fit.ColorCount});
        anyRefused = true;
        continue;
      }
      if (fit.Reduced) {
        patch.Reductions.push_back({shownTile, messageColumn, row, fit.ColorCount, fit.LargestError});
      }
      // Copied only at the first change, since a second copy would lose the pixels of tiles
      // already fitted.
      if (!patch.Changed) expected = current;
      for (int i = 0; i < kPaletteColors; ++i) PutWord(patch.Record.Bytes, paletteAt + 2 * i, fit.Palette[i]);
      for (int y = 0; y < kTileSize; ++y) {
        const std::int64_t rowAt = TileRowRange(shownTile, y).Begin;
        for (int b = 0; b < kTileSize / 2; ++b) {
          patch.Record.Bytes[static_cast<std::size_t>(rowAt + b)] = static_cast<std::uint8_t>(
              fit.Indexes[kTileSize * y + 2 * b] | (fit.Indexes[kTileSize * y + 2 * b + 1] << 4));
        }
        // Takes the fitted pixels, not the wished ones: a reduced tile shows other colours than
        // asked for, and the proof must accept those.
        for (int x = 0; x < kTileSize; ++x) {
          expected.Row(kTileSize * row + y)[kTileSize * column + x] = fit.Pixels[kTileSize * y + x];
        }
      }
      patch.Changed = true;
    }
  }
  // Every cell that refuses the wish is told at once.
  if (anyRefused) {
    // Throws only when the caller gave no list. Otherwise patch.Record may already hold some
    // fitted tiles, so Changed is cleared to mark the patch as unfinished.
    ownRefusals.ThrowIfAny();
    patch.Changed = false;
    return patch;
  }
  if (!patch.Changed) {
    patch.Result = std::move(current);
    return patch;
  }

  // The proof: the new bytes, decoded as the viewer decodes them, must give the picture wanted.
  RenderRecordBytes(patch.Record, 0, patch.Result);
  // Both pictures are at slot 0, as expected began as a copy of shown.
  if (const auto wrong = FirstDifference(patch.Result, expected)) {
    throw EImportRefusal::AtCell(wish.CellColumnOrigin + wrong->X / kTileSize, wrong->Y / kTileSize,
                                 "does not come back from the new record bytes");
  }
  return patch;
}

}  // namespace quillmar
