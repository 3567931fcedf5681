#include "cli/archive_location.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/failures.h"
#include "platform/read_stream.h"

namespace quillmar::cli {

namespace {

constexpr const char* kArchiveName = "ALL.DAT";

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The archive's name inside folder: ALL.DAT itself when it is there, else the first (by byte order) regular
// file whose name matches it without regard to case, else ALL.DAT, so that opening fails as for a missing
// file.
std::string ArchiveNameIn(const std::filesystem::path& folder) {
  if (IsRegularFile(folder / kArchiveName)) return kArchiveName;
  std::vector<std::string> matches;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (EqualsIgnoringCase(name, kArchiveName) && IsRegularFile(it->path())) matches.push_back(name);
  }
  if (matches.empty()) return kArchiveName;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

bool NamesDrive(const std::string& argument) {
  return argument.size() == 2 && std::isalpha(static_cast<unsigned char>(argument[0])) && argument[1] == ':';
}

ArchiveLocation ResolveArchive(const std::string& argument, const DriveTableSources& sources) {
  if (NamesDrive(argument)) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[0])));
    const TDriveTable table(sources);
    return ArchiveLocation{ArchiveRealPath(table, letter), ArchivePathText(letter)};
  }
  std::error_code error;
  if (std::filesystem::is_directory(argument, error)) {
    const std::string name = ArchiveNameIn(argument);
    const std::string joined = argument.back() == '/' ? argument + name : argument + "/" + name;
    return ArchiveLocation{joined, joined};
  }
  return ArchiveLocation{argument, argument};
}

void CheckArchiveOpens(const ArchiveLocation& location) {
  if (location.RealPath.empty()) throw EFileOpenError(location.Text);
  // Shared, as every reader of the command line holds it: only the viewer holds the archive alone.
  TReadStream stream(location.RealPath, location.Text, ArchiveAccess{ArchiveSharing::SharedRead});
}

}  // namespace quillmar::cli
