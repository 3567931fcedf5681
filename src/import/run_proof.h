// TRunProof: the proof of an import run's plan as a whole. Each entry's new record bytes are merged into
// the plan, and every picture that reads a byte they change is then decoded from the merged bytes, which
// are the bytes that will be written, and compared with the picture it must show.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/archive_editor.h"
#include "import/entry_import.h"
#include "import/record_layout.h"
#include "platform/bitmap15.h"

namespace quillmar {

class TRunProof {
 public:
  // A record whose picture must stay as it is unless an entry of the run changes it (a record that an
  // entry of the catalogue shows).
  void Keep(const TRecordBytes& record);

  // Merges plan, the change of entry, into archive's plan, and proves the merged plan: entry shows
  // plan.Expected, every entry changed by an earlier Merge still shows its picture, and every kept record
  // that reads a byte of this change still shows its own. Otherwise the merge is taken back and it fails
  // with EImportRefusal: "cell (C, R) does not come back from the bytes that would be written", or "it
  // would change the picture of LABEL at cell (C, R)" (the label given to that entry's Merge, or "the
  // record at offset N"). Fails with EInOutError, the merge taken back, when the archive can't be read.
  void Merge(TArchiveEditor& archive, const TEntryRecords& entry, const TEntryImport& plan,
             const std::string& label);

 private:
  struct TChanged {
    TEntryRecords Entry;
    TBitmap15 Expected;
    std::string Label;
  };
  void Prove(const TArchiveEditor& archive, const TEntryRecords& entry, const TBitmap15& expected) const;
  // The record offsets whose bytes meet a position that the plan changed since it was last kept.
  std::vector<std::int64_t> ReadersOfChanges(const TArchiveEditor& archive) const;
  void Know(const TRecordBytes& record);

  TByteUses Reads_;               // every byte that a known record reads
  std::set<std::int64_t> Known_;  // the records in Reads_
  std::vector<TChanged> Changed_;
  std::map<std::int64_t, std::vector<std::size_t>> ChangedBy_;  // record offset -> entries of Changed_
};

}  // namespace quillmar
