/*
 * Merges one entry's new bytes into the archive's plan, finds the known records that read a
 * changed position, and decodes just the pictures concerned. A mismatch or a failed read undoes
 * the merge. Only known records can be found as readers, so a record whose picture must stay has
 * to be given to Keep before the merges that might touch it.
 */
#include "import/run_proof.h"

#include <algorithm>

#include "import/import_refusal.h"

namespace quillmar {
namespace {

std::vector<std::int64_t> OffsetsOf(const TEntryRecords& entry) {
  std::vector<std::int64_t> offsets = {entry.First};
  if (entry.Second) offsets.push_back(*entry.Second);
  return offsets;
}

EImportRefusal ChangesPictureOf(const std::string& label, const TPixelPosition& wrong) {
  return EImportRefusal("it would change the picture of " + label + " at cell (" +
                        std::to_string(wrong.X / kTileSize) + ", " + std::to_string(wrong.Y / kTileSize) +
                        ")");
}

}  // namespace

void TRunProof::Keep(const TRecordBytes& record) {
  Know(record);
}

// insert reports true only for a new offset, so a record's ranges enter Reads_ once however often
// it is passed.
void TRunProof::Know(const TRecordBytes& record) {
  if (Known_.insert(record.Offset).second) Reads_.AddRead(record);
}

void TRunProof::Merge(TArchiveEditor& archive, const TEntryRecords& entry, const TEntryImport& plan,
                      const std::string& label) {
  // The bytes must be planned before Prove, which decodes them from the plan, and kept only after
  // it, because Prove asks for the positions planned since the last keep.
  try {
    for (std::size_t i = 0; i < plan.Records.size(); ++i) archive.Plan(plan.Records[i], plan.Before[i]);
    Prove(archive, entry, plan.Expected);
  } catch (...) {
    archive.UndoPlan();
    throw;
  }
  archive.KeepPlan();
  for (const TRecordBytes& record : plan.Records) Know(record);
  Changed_.push_back({entry, plan.Expected, label});
  for (const std::int64_t offset : OffsetsOf(entry)) {
    std::vector<std::size_t>& changers = ChangedBy_[offset];
    // An index, as Changed_ may move its elements when it grows. The test on the last one stops an
    // entry whose two offsets are equal from being listed twice.
    if (changers.empty() || changers.back() != Changed_.size() - 1) changers.push_back(Changed_.size() - 1);
  }
}

std::vector<std::int64_t> TRunProof::ReadersOfChanges(const TArchiveEditor& archive) const {
  std::vector<std::int64_t> positions = archive.PlannedSinceKept();
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  std::vector<std::int64_t> readers;
  for (std::size_t i = 0; i < positions.size();) {
    // A run of neighbouring positions is one question.
    std::size_t j = i + 1;
    while (j < positions.size() && positions[j] == positions[j - 1] + 1) ++j;
    // Positions 10, 11, 12 and 40 become the ranges [10, 13) and [40, 41). A duplicate would break
    // a run, hence the unique step above.
    const std::vector<std::int64_t> found = Reads_.Readers({positions[i], positions[j - 1] + 1});
    readers.insert(readers.end(), found.begin(), found.end());
    i = j;
  }
  std::sort(readers.begin(), readers.end());
  readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
  return readers;
}

void TRunProof::Prove(const TArchiveEditor& archive, const TEntryRecords& entry,
                      const TBitmap15& expected) const {
  if (const auto wrong = FirstDifference(EntryPicture(archive, entry, true), expected)) {
    throw EImportRefusal::AtCell(wrong->X / kTileSize, wrong->Y / kTileSize,
                                 "does not come back from the bytes that would be written");
  }
  const std::vector<std::int64_t> own = OffsetsOf(entry);
  std::set<std::size_t> changed;  // entries of Changed_ to decode again
  for (const std::int64_t reader : ReadersOfChanges(archive)) {
    // Looked up before the entry's own offsets, so that a record shared with an earlier entry also
    // gets that entry's picture checked again.
    const auto changers = ChangedBy_.find(reader);
    if (changers != ChangedBy_.end()) {
      changed.insert(changers->second.begin(), changers->second.end());
    } else if (std::find(own.begin(), own.end(), reader) == own.end()) {
      TBitmap15 before;
      TBitmap15 after;
      // No entry has changed this record, so its picture without the plan is the one it must still
      // show.
      RenderRecordBytes(archive.ReadRecord(reader, false), 0, before);
      RenderRecordBytes(archive.ReadRecord(reader, true), 0, after);
      if (const auto wrong = FirstDifference(after, before)) {
        throw ChangesPictureOf("the record at offset " + std::to_string(reader), *wrong);
      }
    }
  }
  // The set holds each index once, so an entry reached through both of its records is decoded a
  // single time.
  for (const std::size_t index : changed) {
    const TChanged& other = Changed_[index];
    if (const auto wrong = FirstDifference(EntryPicture(archive, other.Entry, true), other.Expected)) {
      throw ChangesPictureOf(other.Label, *wrong);
    }
  }
}

}  // namespace quillmar
