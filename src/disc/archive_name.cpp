/*
 * Recognizes the archive's name and finds the file that bears it in a folder. The exact spelling
 * is tried first; the folder is scanned with IsArchiveName only when that fails.
 */
#include "disc/archive_name.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/ascii_case.h"

namespace quillmar {

namespace fs = std::filesystem;

namespace {

bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

bool IsArchiveName(const std::string& name) {
  std::string_view base = name;
  if (const auto semicolon = base.rfind(';'); semicolon != std::string_view::npos) {
    const std::string_view version = base.substr(semicolon + 1);
    // An empty version passes as well: "all.dat;1" and "ALL.DAT;" match, "ALL.DAT;x" doesn't.
    if (!std::all_of(version.begin(), version.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    base = base.substr(0, semicolon);
  }
  return EqualNoCase(base, kArchiveName);
}

std::string ArchivePathInFolder(const std::string& folder) {
  const fs::path root(folder);
  if (IsRegularFile(root / kArchiveName)) return (root / kArchiveName).string();
  // A disc mounted without long names shows its files in lower case.
  std::optional<std::string> match;
  std::error_code error;
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Directory order is unspecified, so the smallest name is kept: "All.dat" wins over "all.dat",
    // since 'A' sorts before 'a'. Names with a version suffix are left out here.
    if (name.find(';') == std::string::npos && IsArchiveName(name) && IsRegularFile(it->path()) &&
        (!match || name < *match)) {
      match = name;
    }
  }
  return (root / match.value_or(kArchiveName)).string();
}

}  // namespace quillmar
