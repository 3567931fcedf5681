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
  std::vector<TColorReduction> Reductions;
};

// The entry's picture from records as given (RenderRecord's composition, from bytes in memory).
TBitmap15 DrawRecords(const std::vector<TRecordBytes>& records);

// Whether the archive as it stands, planned changes aside, shows picture for entry. Fails with EInOutError.
bool EntryShows(const TArchiveEditor& archive, const TEntryRecords& entry, const TBitmap15& picture);

// Works out what entry's records must hold to show picture, reading them from archive with its planned
// changes; plans nothing. Unchanged when the archive as it stands (planned changes aside) already shows the
// picture. others holds the records whose bytes must stay as they are (the records of the entry itself are
// checked against each other too). Fails with EImportRefusal when the sizes differ (both named) or the record
// can't hold the picture (the cell and why).
TEntryImport PlanEntryImport(const TArchiveEditor& archive, const TEntryRecords& entry,
                             const TBitmap15& picture, const TByteUses& others, bool exact);

}  // namespace quillmar
