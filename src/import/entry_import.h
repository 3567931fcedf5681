// One picture back into its entry: a single record, or the two records of a pair side by side.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "import/archive_editor.h"
#include "import/record_patch.h"
#include "platform/bitmap15.h"

namespace quillmar {

struct TEntryRecords {
  std::int32_t First = 0;              // slot 0
  std::optional<std::int32_t> Second;  // slot 1, for a pair
};

enum class EntryOutcome { Unchanged, Changed };

struct TEntryImport {
  EntryOutcome Outcome = EntryOutcome::Unchanged;
  std::vector<TRecordBytes> Records;  // the new bytes of the records that change
  std::vector<TRecordBytes> Before;   // each of them as it was read, with the plan of the archive then
  std::vector<TColorReduction> Reductions;
  TBitmap15 Expected;  // what the new records show: the picture, but where colours were reduced
};

// The entry's picture from records as given (RenderRecord's composition, from bytes in memory).
TBitmap15 DrawRecords(const std::vector<TRecordBytes>& records);

// The entry's picture from the archive as it stands (planned is false) or with its planned changes. Fails
// with EInOutError.
TBitmap15 EntryPicture(const TArchiveEditor& archive, const TEntryRecords& entry, bool planned = false);

// Fails with EImportRefusal "the picture is W x H pixels, but the entry's picture is W' x H'" when a
// picture of width x height can't be the entry's.
void CheckPictureSize(int width, int height, const TBitmap15& entryPicture);

// Works out what entry's records must hold to show picture, reading them from archive with its planned
// changes; plans nothing. Unchanged when the archive as it stands (planned changes aside) already shows the
// picture. others holds the records whose bytes must stay as they are (the records of the entry itself are
// checked against each other too). Fails with EImportRefusal when the sizes differ (both named) or the record
// can't hold the picture (the cell and why).
TEntryImport PlanEntryImport(const TArchiveEditor& archive, const TEntryRecords& entry,
                             const TBitmap15& picture, const TByteUses& others, bool exact);

}  // namespace quillmar
