// The drive table: drive letters over the folders of a Linux system, as substituted drives (the
// dosdevices folder) and the mount table give them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmar {

enum class DriveKind { Diskette, Fixed, Network, CdRom, RamDisk };

struct DriveInfo {
  char Letter = 0;  // 'a' to 'z'
  DriveKind Kind = DriveKind::Fixed;
  std::string Root;          // the folder that is the drive's root
  std::string Label;         // volume label, possibly empty
  std::string NetworkName;   // for network drives: the mount source (//server/share, host:/path)
  bool Substituted = false;  // from the dosdevices folder rather than the mount table
};

// Where the table is read from; tests give files and folders of their own.
struct DriveTableSources {
  std::string MountInfoPath = "/proc/self/mountinfo";
  std::string DosDevicesDir;  // $XDG_CONFIG_HOME/quillmar/dosdevices, default ~/.config/quillmar/dosdevices
  std::string ByLabelDir = "/dev/disk/by-label";
};

// The sources of this system, from the environment (XDG_CONFIG_HOME, HOME).
DriveTableSources SystemDriveTableSources();

class TDriveTable {
 public:
  // Reads the table once from sources; a source that can't be read adds no drives and is no failure.
  explicit TDriveTable(const DriveTableSources& sources);

  // The present drives, a to z. Substituted drives are taken first: an entry "x:" of the dosdevices folder
  // that is a directory, or a link to one, is drive x: (kind fixed, root its real path). Then "/" is c:
  // unless c: is substituted, and every disc, network share and mount under /media, /run/media or /mnt
  // takes the next free letter from d: on, in mount-table order; pseudo file systems never do.
  const std::vector<DriveInfo>& Drives() const { return Drives_; }
  // The drive of a letter (either case), if present.
  const DriveInfo* Find(char letter) const;
  // The drive whose root is the longest leading part of the real folder cwd, compared by path components
  // after resolving links; a substituted drive wins a tie. None when no root leads cwd.
  std::optional<char> StartDrive(const std::string& cwd) const;
  // The real path of name at the root of the drive, matched exactly first and then without regard to
  // case; none when the drive or the name is absent.
  std::optional<std::string> FindAtRoot(char letter, const std::string& name) const;

 private:
  std::vector<DriveInfo> Drives_;
};

// The text of a drive's item in the drive selector: "x: [label]" in lower case; no brackets for
// diskettes; the network name in place of the label for network drives.
std::string DriveItemText(const DriveInfo& drive);

// The archive's name as messages show it: the letter in lower case followed by ":\ALL.DAT".
std::string ArchivePathText(char letter);

// The real path of the archive at the root of a drive: ALL.DAT found as FindAtRoot finds it, else the
// path it would have (so that opening it fails as a missing file does), else an empty string when the
// drive is absent.
std::string ArchiveRealPath(const TDriveTable& table, char letter);

// True when the drive's root holds the archive as a regular file.
bool ArchiveExists(const TDriveTable& table, char letter);

}  // namespace quillmar
