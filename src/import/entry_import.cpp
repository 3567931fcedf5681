#include "import/entry_import.h"

#include <algorithm>
#include <string>

#include "import/cell_faults.h"
#include "import/import_refusal.h"
#include "import/record_layout.h"

namespace quillmar {
namespace {

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The part of picture that record shows at slot (its own size), and which pixels of it the picture decides.
TRecordWish WishFor(const TRecordBytes& record, int slot, bool pair, const TBitmap15& picture) {
  TRecordWish wish;
  const int width = kTileSize * record.Header.MapWidth;
  const int height = record.Header.SheetRows();
  const int x0 = slot == 1 ? picture.Width() / 2 : 0;
  wish.Wanted = TBitmap15(width, height);
  wish.CellColumnOrigin = x0 / kTileSize;
  const int halfWidth = pair ? picture.Width() / 2 : picture.Width();
  wish.AskedWidth = std::min(width, halfWidth);
  wish.AskedHeight = std::min(height, picture.Height());
  for (int y = 0; y < wish.AskedHeight; ++y)
    std::copy_n(picture.Row(y) + x0, wish.AskedWidth, wish.Wanted.Row(y));
  return wish;
}

}  // namespace

TBitmap15 DrawRecords(const std::vector<TRecordBytes>& records) {
  TBitmap15 picture;
  for (std::size_t slot = 0; slot < records.size(); ++slot)
    RenderRecordBytes(records[slot], static_cast<int>(slot), picture);
  return picture;
}

TBitmap15 EntryPicture(const TArchiveEditor& archive, const TEntryRecords& entry, bool planned) {
  std::vector<TRecordBytes> records = {archive.ReadRecord(entry.First, planned)};
  if (entry.Second) records.push_back(archive.ReadRecord(*entry.Second, planned));
  return DrawRecords(records);
}

void CheckPictureSize(int width, int height, const TBitmap15& entryPicture) {
  if (width != entryPicture.Width() || height != entryPicture.Height()) {
    throw EImportRefusal("the picture is " + SizeText(width, height) +
                         " pixels, but the entry's picture is " +
                         SizeText(entryPicture.Width(), entryPicture.Height()));
  }
}

TEntryImport PlanEntryImport(const TArchiveEditor& archive, const TEntryRecords& entry,
                             const TBitmap15& picture, const TByteUses& others, bool exact) {
  std::vector<std::int64_t> offsets = {entry.First};
  if (entry.Second) offsets.push_back(*entry.Second);
  std::vector<TRecordBytes> original;
  for (const std::int64_t offset : offsets) original.push_back(archive.ReadRecord(offset, false));
  TBitmap15 shown = DrawRecords(original);
  CheckPictureSize(picture.Width(), picture.Height(), shown);
  TEntryImport result;
  if (!FirstDifference(picture, shown)) return result;

  // Every cell that refuses the picture, in both halves, is told at once.
  TCellRefusals refusals;
  // The left half of a pair shows its record cut to the right one's size, black where it does not reach:
  // there the record has nothing to change.
  if (entry.Second) {
    const int ownWidth = kTileSize * original[0].Header.MapWidth;
    const int ownHeight = original[0].Header.SheetRows();
    for (int cy = 0; cy < picture.Height(); cy += kTileSize) {
      for (int cx = 0; cx < picture.Width() / 2; cx += kTileSize) {
        bool differs = false;
        for (int y = cy; y < std::min(cy + kTileSize, picture.Height()) && !differs; ++y)
          for (int x = cx; x < std::min(cx + kTileSize, picture.Width() / 2) && !differs; ++x)
            differs = (x >= ownWidth || y >= ownHeight) && picture.Row(y)[x] != shown.Row(y)[x];
        if (differs) refusals.Add({cx / kTileSize, cy / kTileSize, TCellFault::BlackStrip});
      }
    }
  }

  // Each record against the other records and against the other record of its own pair.
  std::vector<TRecordBytes> records;
  std::vector<TRecordBytes> before;
  TBitmap15 single;  // a single record's new picture, as its patch decoded it
  for (std::size_t slot = 0; slot < offsets.size(); ++slot) {
    TByteUses uses = others;
    for (std::size_t other = 0; other < offsets.size(); ++other)
      if (offsets[other] != offsets[slot]) uses.Add(original[other]);
    // A pair of one record twice: the second half is fitted to the bytes the first half left. Without a
    // plan so far, the archive holds the bytes already read.
    const TRecordBytes current = slot == 1 && offsets[1] == offsets[0] ? records[0]
                                 : archive.HasPlan() ? archive.ReadRecord(offsets[slot], true)
                                                     : original[slot];
    // A single record's picture as drawn above (needed no more), while its bytes are those drawn.
    TBitmap15 currentPicture;
    if (offsets.size() == 1 && !archive.HasPlan()) {
      currentPicture = std::move(shown);
    } else {
      RenderRecordBytes(current, 0, currentPicture);
    }
    TRecordPatch patch = PatchRecord(
        current, std::move(currentPicture),
        WishFor(current, static_cast<int>(slot), entry.Second.has_value(), picture), uses, exact, &refusals);
    result.Reductions.insert(result.Reductions.end(), patch.Reductions.begin(), patch.Reductions.end());
    // One record in both halves was read once, before either half changed it.
    before.push_back(slot == 1 && offsets[1] == offsets[0] ? before[0] : current);
    records.push_back(std::move(patch.Record));
    if (offsets.size() == 1) single = std::move(patch.Result);
  }

  refusals.ThrowIfAny();

  // The proof for the whole entry: the new records, drawn as the viewer draws them, give the picture, but
  // where colours were reduced.
  // One record in both halves shows its final bytes in both.
  if (offsets.size() == 2 && offsets[0] == offsets[1]) records[0] = records[1];
  const TBitmap15 drawn = offsets.size() == 1 ? std::move(single) : DrawRecords(records);
  TBitmap15 expected = picture;
  for (const TColorReduction& reduced : result.Reductions) {
    for (int y = 16 * reduced.Row; y < 16 * reduced.Row + 16; ++y)
      for (int x = 16 * reduced.Column; x < 16 * reduced.Column + 16; ++x)
        if (x < drawn.Width() && y < drawn.Height()) expected.Row(y)[x] = drawn.Row(y)[x];
  }
  if (const auto wrong = FirstDifference(drawn, expected)) {
    throw EImportRefusal::AtCell(wrong->X / kTileSize, wrong->Y / kTileSize,
                                 entry.Second && offsets[0] == offsets[1]
                                     ? "is shown by both halves of the pair, which would have to differ"
                                     : "does not come back from the new record bytes");
  }
  result.Outcome = EntryOutcome::Changed;
  if (offsets.size() == 2 && offsets[0] == offsets[1]) {
    records.erase(records.begin());
    before.erase(before.begin());
  }
  result.Records = std::move(records);
  result.Before = std::move(before);
  result.Expected = std::move(expected);
  return result;
}

}  // namespace quillmar
