// Where the archive is: a file, a folder holding ALL.DAT, or a drive of the drive table.
#pragma once

#include <string>

#include "platform/drive_table.h"

namespace quillmar::cli {

struct ArchiveLocation {
  std::string RealPath;  // for the file system; empty for a drive that is absent
  std::string Text;      // for messages: "d:\ALL.DAT" for a drive, else the path as the user gave it
};

// Resolves the --archive argument: "d:" (a letter and a colon) names that drive of the drive table read from
// sources, a folder names its ALL.DAT (matched exactly first, then without regard to case; messages name the
// folder as given joined with that name), anything else names the file itself.
// Never fails: an archive that is not there fails later, when it is opened.
ArchiveLocation ResolveArchive(const std::string& argument, const DriveTableSources& sources);

// True when the argument names a drive ("d:") rather than a path.
bool NamesDrive(const std::string& argument);

// Opens and closes the archive, so that a missing one is reported before any work. Fails with
// EFileOpenError naming location.Text as the window names it.
void CheckArchiveOpens(const ArchiveLocation& location);

}  // namespace quillmar::cli
