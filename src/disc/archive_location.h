// Where the archive is: a file, a folder or a drive's root holding ALL.DAT, or a disc image holding it.
#pragma once

#include <optional>
#include <string>

#include "disc/disc_image.h"
#include "disc/drive_table.h"

namespace quillmar {

// Whether RealPath is the archive itself or a disc image that holds it at its root.
enum class ArchiveForm { File, Image };

struct ArchiveLocation {
  std::string RealPath;  // for the file system; empty for a drive that is absent
  std::string Text;      // for messages: "d:\ALL.DAT" for a drive, else the path as the user gave it
  ArchiveForm Form = ArchiveForm::File;
  // For an image: where the archive lies in it, when that was found ahead (see ResolveArchive); else it is
  // looked up at every open.
  std::optional<TImageArchive> Image;
};

// The archive at a path: a folder names its ALL.DAT (ArchivePathInFolder; messages name the folder as given
// joined with that name); a file named ALL.DAT in any case is the archive; any other file is an image
// when its content shows one (messages name "PATH/ALL.DAT"), else the archive itself.
// Never fails: an archive that is not there fails later, when it is opened.
ArchiveLocation LocateArchiveAt(const std::string& path);

// The archive at the root of a drive of the table (the image of an image drive), named "d:\ALL.DAT";
// for no drive, or an absent one, an empty RealPath that fails to open.
ArchiveLocation LocateArchiveOnDrive(const TDriveTable& table, std::optional<char> letter);

// True when the drive's root holds the archive as a regular file (or its image holds one).
bool ArchiveExists(const TDriveTable& table, char letter);

// Fails with EFileOpenError naming the drive's archive ("d:\ALL.DAT"), with the reason, when the drive of the
// table is a disc image whose archive can't be read; does nothing for a folder, an absent drive or an image
// that holds a readable archive.
void CheckImageDrive(const TDriveTable& table, char letter);

// Resolves the command line's --archive argument: a drive's name ("d:", IsDriveName) names that drive of the
// drive table read from sources, anything else a path (LocateArchiveAt). The archive inside an image is
// looked up once, here, for all the reads of the run; an image that holds none fails later, when it is
// opened.
ArchiveLocation ResolveArchive(const std::string& argument, const DriveTableSources& sources);


}  // namespace quillmar
