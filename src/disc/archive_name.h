// The archive's name, and where a folder or a disc's root directory holds it.
#pragma once

#include <string>

namespace quillmar {

// The archive's name as messages spell it.
inline constexpr const char* kArchiveName = "ALL.DAT";

// True when name is the archive's name without regard to case, also with the version suffix that ISO 9660
// directories add (";1").
bool IsArchiveName(const std::string& name);

// The path of the archive in folder: ALL.DAT itself when it is a regular file (or a link to one), else the
// first (by byte order) regular file whose name matches it without regard to case, else folder/ALL.DAT,
// so that opening it fails as a missing file does.
std::string ArchivePathInFolder(const std::string& folder);

}  // namespace quillmar
