// TArchiveEditor: the archive held alone for an import, the changes planned against it, and their writing
// as one whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/archive_journal.h"
#include "import/planned_bytes.h"
#include "import/record_layout.h"
#include "platform/failures.h"

namespace quillmar {

// The archive is in use by another program: "ARCHIVE is in use (by the viewer or another command); import
// needs it alone".
class EArchiveBusyError : public EFailure {
 public:
  explicit EArchiveBusyError(const std::string& archiveText);
};

class TArchiveEditor {
 public:
  // Opens the existing archive for reading and writing with an exclusive lock, and finishes an import that
  // was cut short (RecoverInterruptedImport). Fails with EFileOpenError(archiveText) when it can't be opened,
  // EArchiveBusyError when another program holds it, and with the failures of the recovery.
  TArchiveEditor(const std::string& realPath, const std::string& archiveText);
  ~TArchiveEditor();
  TArchiveEditor(const TArchiveEditor&) = delete;
  TArchiveEditor& operator=(const TArchiveEditor&) = delete;

  std::int64_t Size() const { return Size_; }
  // Whether opening found and finished an interrupted import.
  bool Recovered() const { return Recovered_; }

  // The bytes that decoding the record at offset reads, from the archive as it is (planned false) or with
  // the changes planned so far. Fails with EInOutError when a read fails.
  TRecordBytes ReadRecord(std::int64_t offset, bool planned = true) const;
  // Takes the bytes of record that differ from before, the same record as it was read when its change was
  // worked out, as planned changes; the bytes it leaves as read keep what is planned for them now, so that
  // records whose bytes overlap keep each other's changes.
  void Plan(const TRecordBytes& record, const TRecordBytes& before);
  // The same for a record read with the plan as it stands.
  void Plan(const TRecordBytes& record) { Plan(record, ReadRecord(record.Offset, true)); }
  bool HasPlan() const { return !Planned_.Empty(); }
  // Changes planned since the last KeepPlan are held apart: KeepPlan keeps them, UndoPlan takes them back,
  // and PlannedSinceKept gives the positions they changed.
  void KeepPlan() { Planned_.KeepChanges(); }
  void UndoPlan() { Planned_.UndoChanges(); }
  std::vector<std::int64_t> PlannedSinceKept() const { return Planned_.ChangedSinceKept(); }
  // The planned changes as ranges of bytes, in archive order: planned bytes a few blocks apart or closer
  // share a range, the bytes between them as the archive holds them.
  std::vector<TByteChange> PlannedChanges() const;

  // Writes the planned changes: journal first, then the archive, then the journal goes. Afterwards the
  // archive holds either all of them or, after any failure or crash, none. Fails with EFailure "ARCHIVE could
  // not be written (REASON); " and the state it is left in: "it is as it was", "it holds the whole import",
  // or, while the journal stays, that the next import puts the old bytes back.
  void Apply();

 private:
  // Reads up to count bytes from position into out, fewer only at the end of the archive; returns how many.
  // Fails with EInOutError when a read fails.
  std::size_t ReadAt(std::int64_t position, std::size_t count, std::uint8_t* out) const;

  std::string RealPath_;
  std::string Text_;
  int Fd_ = -1;
  std::int64_t Size_ = 0;
  bool Recovered_ = false;
  TPlannedBytes Planned_;
};

}  // namespace quillmar
