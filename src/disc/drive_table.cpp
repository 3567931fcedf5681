/*
 * Builds a table of drive letters and answers lookups from it. The constructor fills 26 slots,
 * first from the dosdevices folder, then from the mount table, and packs the occupied ones into
 * Drives_ in letter order before a given location is added. Find, StartDrive and AddSubstitute
 * work on that packed list, so it has to stay sorted.
 */
#include "disc/drive_table.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "disc/archive_name.h"
#include "disc/mount_table.h"
#include "disc/substituted_drives.h"
#include "disc/volume_labels.h"
#include "platform/ascii_case.h"
#include "platform/config_home.h"

namespace quillmar {

namespace fs = std::filesystem;

DriveTableSources SystemDriveTableSources() {
  DriveTableSources sources;
  if (const std::string config = QuillmarConfigDir(); !config.empty())
    sources.DosDevicesDir = config + "/dosdevices";
  return sources;
}

TDriveTable::TDriveTable(const DriveTableSources& sources) {
  std::array<std::optional<DriveInfo>, 26> byLetter;
  for (DriveInfo& drive : ReadDosDevices(sources.DosDevicesDir)) {
    byLetter[drive.Letter - 'a'] = std::move(drive);
  }

  const std::vector<TMount> mounts = ReadMountTable(sources.MountInfoPath);
  const TVolumeLabels labels = ReadVolumeLabels(sources.ByLabelDir);
  auto describe = [&](char letter, const TMount& mount) {
    DriveInfo drive;
    drive.Letter = letter;
    drive.Kind = KindOf(mount);
    drive.Root = mount.MountPoint;
    drive.Label = LabelOf(mount, labels);
    if (drive.Kind == DriveKind::Network) drive.NetworkName = mount.Source;
    return drive;
  };

  // Noted before the loop, because the loop itself fills c: from "/"; testing the slot there would
  // keep the first "/" instead of the last.
  const bool cSubstituted = byLetter['c' - 'a'].has_value();
  // Moves forward past taken slots: with d: and f: substituted, the first two drive mounts become
  // e: and g:.
  int nextIndex = 'd' - 'a';
  for (const TMount& mount : mounts) {
    if (mount.MountPoint == "/") {
      // A later "/" hides an earlier one, so the last one describes c:.
      if (!cSubstituted) byLetter['c' - 'a'] = describe('c', mount);
      continue;
    }
    if (!IsDriveMount(mount)) continue;
    while (nextIndex < 26 && byLetter[nextIndex]) ++nextIndex;
    if (nextIndex == 26) break;
    byLetter[nextIndex] = describe(static_cast<char>('a' + nextIndex), mount);
  }

  for (auto& drive : byLetter) {
    if (drive) Drives_.push_back(std::move(*drive));
  }
  if (!sources.GivenLocation.empty()) GivenDrive_ = AddSubstitute(sources.GivenLocation);
}

std::optional<char> TDriveTable::AddSubstitute(const std::string& path) {
  for (const char letter : std::string("defghijklmnopqrstuvwxyzab")) {
    if (Find(letter)) continue;
    std::optional<DriveInfo> drive = SubstituteDrive(letter, path);
    if (!drive) return std::nullopt;
    // Inserting before the first greater letter keeps the order: with c:, d: and f: present, e:
    // goes before f:. Elements may move, so a pointer from an earlier Find must not be used
    // afterwards.
    const auto place = std::find_if(Drives_.begin(), Drives_.end(),
                                    [&](const DriveInfo& other) { return other.Letter > letter; });
    Drives_.insert(place, std::move(*drive));
    return letter;
  }
  return std::nullopt;
}

const DriveInfo* TDriveTable::Find(char letter) const {
  const char lower = LowerAscii(letter);
  for (const DriveInfo& drive : Drives_) {
    if (drive.Letter == lower) return &drive;
  }
  return nullptr;
}

std::optional<char> TDriveTable::StartDrive(const std::string& cwd) const {
  std::error_code error;
  fs::path real = fs::canonical(cwd, error);
  // A folder that can't be resolved is still matched, by its normalised text with links left as
  // they are.
  if (error) real = fs::path(cwd).lexically_normal();
  const DriveInfo* best = nullptr;
  std::size_t bestDepth = 0;
  for (const DriveInfo& drive : Drives_) {
    const auto depth = LeadingComponents(fs::path(drive.Root), real);
    if (!depth) continue;
    // For /mnt/cd/x, the root /mnt/cd beats "/". At equal depth a substituted drive replaces one
    // that is not; otherwise the earlier letter stays.
    if (!best || *depth > bestDepth || (*depth == bestDepth && drive.Substituted && !best->Substituted)) {
      best = &drive;
      bestDepth = *depth;
    }
  }
  if (!best) return std::nullopt;
  return best->Letter;
}

bool IsDriveName(std::string_view name) {
  return name.size() == 2 && IsAsciiLetter(name[0]) && name[1] == ':';
}

std::string DriveItemText(const DriveInfo& drive) {
  std::string text{LowerAscii(drive.Letter), ':'};
  if (drive.Kind == DriveKind::Diskette) return text;
  const std::string& label = drive.Kind == DriveKind::Network ? drive.NetworkName : drive.Label;
  // An empty label still gets its brackets, as in "d: []".
  return text + " [" + LowerAscii(label) + "]";
}

std::string ArchivePathText(char letter) {
  return std::string{LowerAscii(letter)} + ":\\" + kArchiveName;
}

}  // namespace quillmar
