// The journal that keeps the archive whole: the old and the new bytes of every range an import changes,
// written and flushed beside the archive before the archive is touched, removed once the new bytes are on
// disk. The journal belongs to the archive file, not to the name it was reached by: it lies beside the
// archive's real path, and an archive with several names (hard links) carries a mark that names it while
// it is written. A journal found at the next import means an import was cut short; it is trusted only once
// it is whole, its ranges lie inside the archive and the archive holds the old or the new bytes there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/failures.h"
#include "platform/file_io.h"

namespace quillmar {

struct TByteChange {
  std::int64_t Position = 0;
  std::vector<std::uint8_t> Old;
  std::vector<std::uint8_t> New;  // as long as Old
};

// Where an archive's journal lies: its folder, held open so that every call of one run meets the same
// folder, and its name there.
class TJournalPlace {
 public:
  // The journal of the archive that archiveFd has open, reached through archivePath: beside its real path
  // (every link resolved), named as the archive's real name with ".import-journal" added. Fails with
  // EFileOpenError(archiveText) when that path can't be found or opened, or leads to another file.
  TJournalPlace(int archiveFd, const std::string& archivePath, const std::string& archiveText);
  // The journal at an absolute path (as the mark of an archive names it); none when the path names no
  // journal's place (not absolute, not ending in ".import-journal", or its folder can't be opened).
  static std::optional<TJournalPlace> AtPath(const std::string& journalPath);
  TJournalPlace(TJournalPlace&& other) noexcept = default;
  TJournalPlace& operator=(TJournalPlace&&) = delete;
  TJournalPlace(const TJournalPlace&) = delete;
  TJournalPlace& operator=(const TJournalPlace&) = delete;

  int FolderFd() const { return FolderFd_.Get(); }
  const std::string& Name() const { return Name_; }
  // The journal's absolute real path.
  const std::string& RealPath() const { return RealPath_; }
  // The journal's path for messages: beside the archive's name as given, or the real path when that name
  // is a symbolic link.
  const std::string& Text() const { return Text_; }
  // Whether anything (a file or not) lies at the journal's name.
  bool Exists() const;

 private:
  TJournalPlace() = default;

  TFd FolderFd_;
  std::string Name_;
  std::string RealPath_;
  std::string Text_;
};

// Writes the old and new bytes of changes as a new journal at place, for an archive of archiveSize bytes,
// and flushes it and its folder. Fails with EInOutError (also when a file has the journal's name already);
// a partly written journal is removed.
void WriteJournal(const TJournalPlace& place, std::int64_t archiveSize,
                  const std::vector<TByteChange>& changes);

// Writes every change's New bytes (or its Old bytes) into the archive fd and flushes it. Fails with
// EInOutError.
void WriteChanges(int archiveFd, const std::vector<TByteChange>& changes, bool writeOld = false);

// Removes the journal and flushes its folder. Fails with EInOutError.
void RemoveJournal(const TJournalPlace& place);

// The mark of an archive with several names: the real path of its journal, noted on the file itself (an
// extended attribute) before the archive is written, so that an import through any name finds it.
// MarkJournal fails with EInOutError where the file system can't hold the mark; MarkedJournal gives the
// path noted, none when there is no mark; ClearMark removes it, and a mark left behind names no journal.
void MarkJournal(int archiveFd, const TJournalPlace& place);
std::optional<std::string> MarkedJournal(int archiveFd);
void ClearMark(int archiveFd);

// A journal that can't be trusted: "the import journal JOURNAL REASON, so ARCHIVE may hold a half-done
// import; import stopped and kept the journal as KEPT".
class EJournalRefused : public EFailure {
 public:
  using EFailure::EFailure;
};

enum class TRecovery {
  None,       // no journal
  Undone,     // a whole journal: its old bytes are back in the archive, and it is removed
  Discarded,  // a journal cut while it was written, before the archive was touched: removed
};

// Finishes an import that was cut short, when a journal lies at place, for the archive held (locked alone)
// by archiveFd and named archiveText in messages. A journal that is not a regular file, is larger than its
// header says, fails its checksum, names bytes outside the archive or an archive of another size, or whose
// ranges the archive holds neither old nor new, is renamed aside (JOURNAL.damaged) and refused with
// EJournalRefused; it is opened without following a link and without waiting, and is checked before it is
// read. Fails with EFailure "ARCHIVE could not be written (REASON) while the interrupted import in JOURNAL was
// undone; the journal stays for the next import" when the old bytes can't be written back.
TRecovery RecoverInterruptedImport(int archiveFd, const TJournalPlace& place, const std::string& archiveText);

// The journal of an interrupted import left beside the archive at archivePath (its links resolved) or named
// by its mark, as a text for messages; none when there is none. For the readers, which leave it alone.
std::optional<std::string> LeftJournalOf(const std::string& archivePath);

}  // namespace quillmar
