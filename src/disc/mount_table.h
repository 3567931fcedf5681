// The mount table (/proc/self/mountinfo): its mounts, and which of them are drives of which kind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disc/drive_table.h"

namespace quillmar {

struct TMount {
  std::string MountPoint;
  std::string Type;
  std::string Source;
};

// The mounts of the table at path, in table order, with the blanks, tabs, newlines and backslashes that the
// kernel writes as \ and three octal digits decoded. A line of another shape gives no mount; a table that
// can't be read gives none.
std::vector<TMount> ReadMountTable(const std::string& path);

// True when a mount other than "/" is a drive: a disc, a network share, or any mount under /media,
// /run/media or /mnt (RAM disks only there); pseudo file systems never are.
bool IsDriveMount(const TMount& mount);

// Disc types are CD-ROMs, network types network drives, tmpfs and ramfs RAM disks, a source /dev/fd* a
// diskette; all else is fixed.
DriveKind KindOf(const TMount& mount);

// The number of leading components that path shares with base, when base leads path; else none.
std::optional<std::size_t> LeadingComponents(const std::filesystem::path& base,
                                             const std::filesystem::path& path);

}  // namespace quillmar
