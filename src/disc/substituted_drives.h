// Substituted drives, as Windows' subst makes them: the entries "x:" of the dosdevices folder, and a folder
// or disc image given to the viewer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "disc/drive_table.h"

namespace quillmar {

// Drive letter over path: a folder (or a link to one) is a fixed drive rooted at its real path, a disc image
// a CD-ROM labelled with its volume identifier; anything else, or a path that can't be resolved, is none.
std::optional<DriveInfo> SubstituteDrive(char letter, const std::string& path);

// The drives of the dosdevices folder dir, in letter order: each entry named as a drive (IsDriveName) that
// SubstituteDrive takes, the first by name of each letter. A folder that can't be read gives none.
std::vector<DriveInfo> ReadDosDevices(const std::string& dir);

}  // namespace quillmar
