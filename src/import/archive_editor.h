// TArchiveEditor: the archive held alone for an import, the changes planned against it, and their writing
// as one whole.
#pragma once

#include <cstdint>
#include <optional>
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

// The archive's file system can't lock: "ARCHIVE can't be locked (its file system has no locks), so import
// can't keep other programs out while it writes; give --no-lock if no other program uses it".
class EArchiveCannotLockError : public EFailure {
 public:
  explicit EArchiveCannotLockError(const std::string& archiveText);
};

// How an import holds the archive.
struct TArchiveOpening {
  // Read only, shared with other readers; an interrupted import is found (JournalLeft) but not undone.
  bool DryRun = false;
  // Written where the file system can't lock: the user's word that no other program uses the archive.
  bool WithoutLock = false;
};

class TArchiveEditor {
 public:
  // Opens the existing archive for reading and writing with an exclusive lock, and finishes an import that
  // was cut short (RecoverInterruptedImport, through the journal beside the archive's real path and the one
  // its mark names). Fails with EFileOpenError(archiveText) when it can't be opened, EArchiveBusyError when
  // another program holds it, EArchiveCannotLockError where its file system can't lock (unless
  // opening.WithoutLock), and with the failures of the recovery.
  TArchiveEditor(const std::string& realPath, const std::string& archiveText, TArchiveOpening opening = {});
  ~TArchiveEditor();
  TArchiveEditor(const TArchiveEditor&) = delete;
  TArchiveEditor& operator=(const TArchiveEditor&) = delete;

  std::int64_t Size() const { return Size_; }
  // What opening did with a journal it found, and that journal's text for messages.
  TRecovery Recovery() const { return Recovery_; }
  const std::string& RecoveredJournal() const { return RecoveredJournal_; }
  // For a dry run: the journal of an interrupted import that lies beside the archive, none when none does.
  const std::optional<std::string>& JournalLeft() const { return JournalLeft_; }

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

  // Writes the planned changes: journal first (and, for an archive with several names, the mark that names
  // it), then the archive, then the journal goes. Afterwards the archive holds either all of them or, after
  // any failure or crash, none. Fails with EFailure "ARCHIVE could not be written (REASON); " and the state
  // it is left in: "it is as it was", "it holds the whole import", or, while the journal stays, that the next
  // import puts the old bytes back; and where the mark can't be made, with "ARCHIVE has N names (hard
  // links), and its file system can't mark it with the place of its import journal, which an import
  // through another name must find; nothing was written".
  void Apply();

 private:
  // Reads up to count bytes from position into out, fewer only at the end of the archive; returns how many.
  // Fails with EInOutError when a read fails.
  std::size_t ReadAt(std::int64_t position, std::size_t count, std::uint8_t* out) const;

  std::string RealPath_;
  std::string Text_;
  TFd Fd_;
  std::int64_t Size_ = 0;
  std::uint64_t Names_ = 1;  // hard links
  std::optional<TJournalPlace> Place_;
  TRecovery Recovery_ = TRecovery::None;
  std::string RecoveredJournal_;
  std::optional<std::string> JournalLeft_;
  TPlannedBytes Planned_;
};

}  // namespace quillmar
