/*
 * Turns a path, a drive letter or a command-line argument into an ArchiveLocation for the streams
 * to open later. ResolveArchive chooses between LocateArchiveOnDrive and LocateArchiveAt, then
 * looks the archive up inside an image once; ArchiveExists and CheckImageDrive begin with the
 * drive lookup and probe the image themselves. An absent drive is passed on as an empty RealPath,
 * not as an exception.
 */
#include "disc/archive_location.h"

#include <filesystem>
#include <system_error>

#include "disc/archive_name.h"
#include "disc/disc_image.h"
#include "platform/ascii_case.h"
#include "platform/failures.h"

namespace quillmar {

namespace fs = std::filesystem;

ArchiveLocation LocateArchiveAt(const std::string& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    const std::string found = ArchivePathInFolder(path);
    const std::string name = fs::path(found).filename().string();
    // The name is joined as the folder spells it: "/mnt/cd/" and "all.dat" give "/mnt/cd/all.dat",
    // with no doubled slash.
    const std::string joined = !path.empty() && path.back() == '/' ? path + name : path + "/" + name;
    return ArchiveLocation{joined, joined, ArchiveForm::File, std::nullopt};
  }
  // The name is tested first, so a file called ALL.DAT counts as the archive whatever its content
  // looks like.
  if (!IsArchiveName(fs::path(path).filename().string()) &&
      RecognizeImageFile(path) != ImageKind::NotAnImage) {
    return ArchiveLocation{path, path + "/" + kArchiveName, ArchiveForm::Image, std::nullopt};
  }
  return ArchiveLocation{path, path, ArchiveForm::File, std::nullopt};
}

ArchiveLocation LocateArchiveOnDrive(const TDriveTable& table, std::optional<char> letter) {
  const DriveInfo* drive = letter ? table.Find(*letter) : nullptr;
  const std::string text = letter ? ArchivePathText(*letter) : std::string(":\\") + kArchiveName;
  if (!drive) return ArchiveLocation{std::string(), text, ArchiveForm::File, std::nullopt};
  if (drive->IsImage) return ArchiveLocation{drive->Root, text, ArchiveForm::Image, std::nullopt};
  return ArchiveLocation{ArchivePathInFolder(drive->Root), text, ArchiveForm::File, std::nullopt};
}

bool ArchiveExists(const TDriveTable& table, char letter) {
  const ArchiveLocation location = LocateArchiveOnDrive(table, letter);
  if (location.RealPath.empty()) return false;
  if (location.Form == ArchiveForm::Image) {
    try {
      FindArchiveInImage(location.RealPath, location.Text);
      return true;
    } catch (const EFailure&) {
      return false;
    }
  }
  std::error_code error;
  return fs::is_regular_file(location.RealPath, error);
}

void CheckImageDrive(const TDriveTable& table, char letter) {
  const ArchiveLocation location = LocateArchiveOnDrive(table, letter);
  if (location.Form == ArchiveForm::Image) FindArchiveInImage(location.RealPath, location.Text);
}

ArchiveLocation ResolveArchive(const std::string& argument, const DriveTableSources& sources) {
  ArchiveLocation location;
  if (IsDriveName(argument)) {
    // The table is a temporary; the location keeps its own copies of the strings, so nothing
    // refers to it afterwards.
    location = LocateArchiveOnDrive(TDriveTable(sources), LowerAscii(argument[0]));
  } else {
    location = LocateArchiveAt(argument);
  }
  if (location.Form == ArchiveForm::Image) {
    try {
      // If this throws, Image stays empty and each TArchiveStream searches the image itself.
      location.Image = FindArchiveInImage(location.RealPath, location.Text);
    } catch (const EFailure&) {
      // Reported when the archive is opened.
    }
  }
  return location;
}

}  // namespace quillmar
