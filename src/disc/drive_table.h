// The drive table: drive letters over the folders and disc images of a Linux system, as substituted drives
// (the dosdevices folder, a location given to the viewer) and the mount table give them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

enum class DriveKind { Diskette, Fixed, Network, CdRom, RamDisk };

struct DriveInfo {
  char Letter = 0;  // 'a' to 'z'
  DriveKind Kind = DriveKind::Fixed;
  std::string Root;          // the folder that is the drive's root, or the disc image whose root it is
  std::string Label;         // volume label, possibly empty
  std::string NetworkName;   // for network drives: the mount source (//server/share, host:/path)
  bool Substituted = false;  // from the dosdevices folder rather than the mount table
  bool IsImage = false;      // Root is a disc image file
};

// Where the table is read from; tests give files and folders of their own.
struct DriveTableSources {
  std::string MountInfoPath = "/proc/self/mountinfo";
  std::string DosDevicesDir;  // $XDG_CONFIG_HOME/quillmar/dosdevices, default ~/.config/quillmar/dosdevices
  std::string ByLabelDir = "/dev/disk/by-label";
  std::string GivenLocation;  // a folder or image given to the viewer: a drive of this run (AddSubstitute)
};

// The sources of this system, from the environment (XDG_CONFIG_HOME, HOME).
DriveTableSources SystemDriveTableSources();

class TDriveTable {
 public:
  // Reads the table once from sources; a source that can't be read adds no drives and is no failure.
  explicit TDriveTable(const DriveTableSources& sources);

  // The present drives, a to z. Substituted drives are taken first: an entry "x:" of the dosdevices folder
  // that is a directory, or a link to one, is drive x: (kind fixed, root its real path); one that links to a
  // disc image file is drive x: of kind CD-ROM, labelled with the image's volume identifier. Then "/" is c:
  // unless c: is substituted, and every disc, network share and mount under /media, /run/media or /mnt
  // takes the next free letter from d: on, in mount-table order; pseudo file systems never do. Last the
  // given location, if any, is added as AddSubstitute adds it.
  const std::vector<DriveInfo>& Drives() const { return Drives_; }
  // The drive of a letter (either case), if present.
  const DriveInfo* Find(char letter) const;
  // The drive whose root is the longest leading part of the real folder cwd, compared by path components
  // after resolving links; a substituted drive wins a tie. None when no root leads cwd.
  std::optional<char> StartDrive(const std::string& cwd) const;
  // The drive that the given location of the sources became, if it did.
  std::optional<char> GivenDrive() const { return GivenDrive_; }

  // Adds the folder or disc image at path as a substituted drive under the first free letter from d: on
  // (then a: and b:) and returns that letter; none when path is neither or no letter is free.
  std::optional<char> AddSubstitute(const std::string& path);

 private:
  std::vector<DriveInfo> Drives_;
  std::optional<char> GivenDrive_;
};

// True when name is a drive's name: one ASCII letter, in either case, and a colon ("d:"). No other byte is a
// letter here, whatever the locale.
bool IsDriveName(std::string_view name);

// The text of a drive's item in the drive selector: "x: [label]" in lower case; no brackets for
// diskettes; the network name in place of the label for network drives.
std::string DriveItemText(const DriveInfo& drive);

// The archive's name as messages show it: the letter in lower case followed by ":\ALL.DAT".
std::string ArchivePathText(char letter);

}  // namespace quillmar
