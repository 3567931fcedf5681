#include "import/archive_editor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/failures.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/sys_io.h"

namespace quillmar {

EArchiveBusyError::EArchiveBusyError(const std::string& archiveText)
    : EFailure(archiveText + " is in use (by the viewer or another command); import needs it alone") {}

EArchiveCannotLockError::EArchiveCannotLockError(const std::string& archiveText)
    : EFailure(
          archiveText +
          " can't be locked (its file system has no locks), so import can't keep other programs out while "
          "it writes; give --no-lock if no other program uses it") {}

TArchiveEditor::TArchiveEditor(const std::string& realPath, const std::string& archiveText,
                               TArchiveOpening opening)
    : RealPath_(realPath), Text_(archiveText) {
  TFd fd(OpenFile(realPath.c_str(), (opening.DryRun ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) throw EFileOpenError(archiveText);
  struct stat info;
  if (SysIo().Fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) throw EFileOpenError(archiveText);
  // A dry run writes nothing: it shares the archive with the readers, as they share it with each other.
  switch (TryLock(fd.Get(), opening.DryRun ? LOCK_SH : LOCK_EX)) {
    case TLockOutcome::Held:
      break;
    case TLockOutcome::HeldByAnother:
      throw EArchiveBusyError(archiveText);
    case TLockOutcome::Unsupported:
      if (!opening.DryRun && !opening.WithoutLock) throw EArchiveCannotLockError(archiveText);
      break;
  }
  Fd_ = std::move(fd);
  Size_ = info.st_size;
  Names_ = info.st_nlink;
  Place_.emplace(Fd_.Get(), RealPath_, Text_);
  const std::optional<std::string> marked = MarkedJournal(Fd_.Get());
  std::optional<TJournalPlace> markedPlace =
      marked && *marked != Place_->RealPath() ? TJournalPlace::AtPath(*marked) : std::nullopt;
  if (opening.DryRun) {
    if (Place_->Exists()) {
      JournalLeft_ = Place_->Text();
    } else if (markedPlace && markedPlace->Exists()) {
      JournalLeft_ = markedPlace->Text();
    }
    return;
  }
  for (const TJournalPlace* place : {&*Place_, markedPlace ? &*markedPlace : nullptr}) {
    if (place == nullptr) continue;
    const TRecovery recovery = RecoverInterruptedImport(Fd_.Get(), *place, Text_);
    if (recovery == TRecovery::None) continue;
    Recovery_ = recovery;
    RecoveredJournal_ = place->Text();
  }
  // Every journal it may name is finished with.
  if (marked) ClearMark(Fd_.Get());
}

TArchiveEditor::~TArchiveEditor() = default;

std::size_t TArchiveEditor::ReadAt(std::int64_t position, std::size_t count, std::uint8_t* out) const {
  const TIoResult got = ReadAllAt(Fd_.Get(), out, count, position);
  if (got.Error != 0) throw EInOutError::FromErrno(got.Error);
  return got.Done;
}

TRecordBytes TArchiveEditor::ReadRecord(std::int64_t offset, bool planned) const {
  return ReadRecordBytes(offset, [&](std::int64_t position, std::size_t count, std::uint8_t* out) {
    const std::size_t done = ReadAt(position, count, out);
    if (planned) Planned_.Overlay(position, done, out);
    return done;
  });
}

void TArchiveEditor::Plan(const TRecordBytes& record, const TRecordBytes& before) {
  // Only the bytes that the record's change made: bytes of its span that it leaves as they were read may
  // carry the planned change of another record, also one planned after the record was read (the other
  // record of a pair that reads into this one).
  const TRecordBytes original = ReadRecord(record.Offset, false);
  const std::int64_t end = std::min(record.Delivered, before.Delivered);
  // A record changes a few of its bytes: runs that it leaves as they are are passed over whole.
  constexpr std::int64_t kRun = 64;
  for (std::int64_t from = 0; from < end; from += kRun) {
    const std::int64_t to = std::min(end, from + kRun);
    if (std::memcmp(record.Bytes.data() + from, before.Bytes.data() + from,
                    static_cast<std::size_t>(to - from)) == 0)
      continue;
    for (std::int64_t i = from; i < to; ++i) {
      const std::uint8_t value = record.Bytes[static_cast<std::size_t>(i)];
      if (value == before.Bytes[static_cast<std::size_t>(i)]) continue;
      if (value == original.At(i)) {
        Planned_.Erase(record.Offset + i);
      } else {
        Planned_.Set(record.Offset + i, value);
      }
    }
  }
}

std::vector<TByteChange> TArchiveEditor::PlannedChanges() const {
  // A changed tile changes a few bytes of each of its sheet rows, which lie a row apart: planned bytes
  // closer than a few blocks are one change, read and written whole, the bytes between them written as
  // the archive holds them.
  constexpr std::int64_t kMostBytesBetween = 4096;
  std::vector<TByteChange> changes;
  for (const TPlannedSpan& span : Planned_.Spans(kMostBytesBetween)) {
    TByteChange change;
    change.Position = span.Begin;
    change.Old.resize(static_cast<std::size_t>(span.End - span.Begin));
    // Planned bytes lie inside the archive: ending early, it was cut short by another program.
    if (ReadAt(change.Position, change.Old.size(), change.Old.data()) != change.Old.size())
      throw EInOutError::FromErrno(EIO);
    change.New = change.Old;
    Planned_.Overlay(change.Position, change.New.size(), change.New.data());
    changes.push_back(std::move(change));
  }
  return changes;
}

void TArchiveEditor::Apply() {
  if (Planned_.Empty()) return;
  const std::vector<TByteChange> changes = PlannedChanges();
  const TJournalPlace& journal = *Place_;
  const auto failed = [&](const EInOutError& failure, const std::string& state) {
    return EFailure(Text_ + " could not be written (" + failure.what() + "); " + state);
  };
  // Another name of the file would not find the journal beside this one: the file itself names it.
  if (Names_ > 1) {
    try {
      MarkJournal(Fd_.Get(), journal);
    } catch (const EInOutError&) {
      throw EFailure(Text_ + " has " + std::to_string(Names_) +
                     " names (hard links), and its file system can't mark it with the place of its import "
                     "journal, which an import through another name must find; nothing was written");
    }
  }
  try {
    WriteJournal(journal, Size_, changes);
  } catch (const EInOutError& failure) {
    throw failed(failure, "it is as it was");
  }
  try {
    WriteChanges(Fd_.Get(), changes);
  } catch (const EInOutError& failure) {
    // Put the old bytes back while the journal still holds them; if that fails too, the journal stays
    // and the next open puts them back.
    try {
      WriteChanges(Fd_.Get(), changes, /*writeOld=*/true);
      RemoveJournal(journal);
    } catch (const EInOutError&) {
      throw failed(failure, "the next import puts back the bytes it had, from " + journal.Text());
    }
    throw failed(failure, "it is as it was");
  }
  try {
    RemoveJournal(journal);
  } catch (const EInOutError& failure) {
    Planned_.Clear();
    // Gone but not flushed from its folder, the journal leaves the import whole.
    if (!journal.Exists()) throw failed(failure, "it holds the whole import");
    throw failed(failure, "the next import undoes this one, from " + journal.Text());
  }
  if (Names_ > 1) ClearMark(Fd_.Get());
  Planned_.Clear();
}

}  // namespace quillmar
