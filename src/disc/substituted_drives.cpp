/*
 * Turns a path into a drive entry, and a folder of such paths into a list with at most one drive
 * per letter. Failures to read or resolve a path yield no drive instead of an exception.
 */
#include "disc/substituted_drives.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "disc/disc_image.h"
#include "platform/ascii_case.h"

namespace quillmar {

namespace fs = std::filesystem;

std::optional<DriveInfo> SubstituteDrive(char letter, const std::string& path) {
  std::error_code error;
  const fs::path root = fs::canonical(path, error);
  if (error) return std::nullopt;
  DriveInfo drive;
  drive.Letter = letter;
  drive.Root = root.string();
  drive.Substituted = true;
  if (fs::is_directory(root, error)) {
    drive.Kind = DriveKind::Fixed;
    return drive;
  }
  if (!fs::is_regular_file(root, error) || RecognizeImageFile(drive.Root) == ImageKind::NotAnImage) {
    return std::nullopt;
  }
  drive.Kind = DriveKind::CdRom;
  drive.IsImage = true;
  drive.Label = ImageVolumeId(drive.Root);
  return drive;
}

std::vector<DriveInfo> ReadDosDevices(const std::string& dir) {
  std::vector<DriveInfo> drives;
  if (dir.empty()) return drives;
  std::vector<fs::path> entries;
  std::error_code error;
  // The error is tested before the iterator is used, so a failure midway ends the loop and keeps
  // the entries found so far.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (IsDriveName(it->path().filename().string())) entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  std::array<std::optional<DriveInfo>, 26> byLetter;
  for (const fs::path& entry : entries) {
    const int index = LowerAscii(entry.filename().string()[0]) - 'a';
    // A letter stays open until an entry resolves: "C:" sorts before "c:" and wins, but if it
    // leads nowhere "c:" is tried. The index relies on IsDriveName having passed only names that
    // begin with a letter.
    if (!byLetter[index]) byLetter[index] = SubstituteDrive(static_cast<char>('a' + index), entry.string());
  }
  for (auto& drive : byLetter) {
    if (drive) drives.push_back(std::move(*drive));
  }
  return drives;
}

}  // namespace quillmar
