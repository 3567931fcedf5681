// The journal that keeps the archive whole: the old bytes of every range an import changes, written and
// flushed beside the archive before the archive is touched, removed once the new bytes are on disk. A
// journal found at the next open means an import was cut short: a whole one puts the old bytes back, a
// partial one (cut while it was written) shows that the archive was not yet touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar {

struct TByteChange {
  std::int64_t Position = 0;
  std::vector<std::uint8_t> Old;
  std::vector<std::uint8_t> New;  // as long as Old
};

// The journal's path for an archive: beside it, its name with ".import-journal" added.
std::string JournalPathFor(const std::string& archiveRealPath);

// Writes the old bytes of changes to the journal at journalPath, for an archive of archiveSize bytes, and
// flushes it and its folder. Fails with EInOutError; a partly written journal is removed.
void WriteJournal(const std::string& journalPath, std::int64_t archiveSize,
                  const std::vector<TByteChange>& changes);

// Writes every change's New bytes into the archive fd and flushes it. Fails with EInOutError.
void WriteChanges(int archiveFd, const std::vector<TByteChange>& changes, bool writeOld = false);

// Removes the journal and flushes its folder. Fails with EInOutError.
void RemoveJournal(const std::string& journalPath);

// Finishes an import that was cut short, if a journal lies beside the archive held by archiveFd: puts back
// the old bytes of a whole journal, then removes it. Returns true when there was one. Fails with
// EInOutError when the old bytes can't be written back (the journal stays for the next try) and with
// EFailure when the journal names an archive of another size.
bool RecoverInterruptedImport(int archiveFd, const std::string& archiveRealPath,
                              const std::string& archiveText);

}  // namespace quillmar
