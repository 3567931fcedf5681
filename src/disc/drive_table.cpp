#include "disc/drive_table.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "disc/disc_image.h"
#include "platform/config_home.h"
#include "platform/whole_file.h"

namespace quillmar {

namespace fs = std::filesystem;

namespace {

constexpr std::array kDiscTypes = {"iso9660", "udf", "fuse.fuseiso"};
constexpr std::array kNetworkTypes = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p"};
constexpr std::array kRamTypes = {"tmpfs", "ramfs"};
// Kernel and desktop file systems that hold no user's files, even when mounted under a media folder.
constexpr std::array kPseudoTypes = {"proc",       "sysfs",           "cgroup",     "cgroup2",    "devpts",
                                     "devtmpfs",   "mqueue",          "hugetlbfs",  "debugfs",    "tracefs",
                                     "securityfs", "configfs",        "fusectl",    "pstore",     "bpf",
                                     "autofs",     "binfmt_misc",     "efivarfs",   "rpc_pipefs", "nsfs",
                                     "selinuxfs",  "fuse.gvfsd-fuse", "fuse.portal"};
constexpr std::array kMediaFolders = {"/media", "/run/media", "/mnt"};

template <std::size_t N>
bool IsOneOf(const std::string& value, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return value == name; });
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The mount table writes blanks, tabs, newlines and backslashes in paths as \ and three octal digits.
std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      out +=
          static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// udev names its label links with \x and two hex digits for every byte that is unsafe in a file name.
std::string DecodeUdevName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexValue(name[i + 2]) >= 0 &&
        HexValue(name[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3]));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

struct TMount {
  std::string MountPoint;
  std::string Type;
  std::string Source;
};

// One line of mountinfo: id, parent, device, root, mount point, options, optional fields, "-", type,
// source, super options. A line of another shape gives nothing.
std::optional<TMount> ParseMountLine(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    fields.emplace_back(line.substr(start, i - start));
  }
  if (fields.size() < 9) return std::nullopt;
  const auto dash = std::find(fields.begin() + 6, fields.end(), "-");
  if (dash == fields.end() || fields.end() - dash < 3) return std::nullopt;
  return TMount{DecodeMountField(fields[4]), DecodeMountField(*(dash + 1)), DecodeMountField(*(dash + 2))};
}

// The number of leading components that path shares with base, when base leads path; else none.
std::optional<std::size_t> LeadingComponents(const fs::path& base, const fs::path& path) {
  std::size_t count = 0;
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // the empty last component of a path ending in "/"
    if (p == path.end() || *b != *p) return std::nullopt;
    ++count;
  }
  return count;
}

bool IsUnder(const std::string& path, const char* folder) {
  return LeadingComponents(fs::path(folder), fs::path(path)).has_value();
}

bool IsMediaMount(const std::string& mountPoint) {
  return std::any_of(kMediaFolders.begin(), kMediaFolders.end(),
                     [&](const char* folder) { return IsUnder(mountPoint, folder); });
}

DriveKind KindOf(const TMount& mount) {
  if (IsOneOf(mount.Type, kDiscTypes)) return DriveKind::CdRom;
  if (IsOneOf(mount.Type, kNetworkTypes)) return DriveKind::Network;
  if (IsOneOf(mount.Type, kRamTypes)) return DriveKind::RamDisk;
  if (mount.Source.rfind("/dev/fd", 0) == 0) return DriveKind::Diskette;
  return DriveKind::Fixed;
}

// The labels of the label folder, by the real path of the device that each link names.
std::vector<std::pair<std::string, std::string>> ReadLabels(const std::string& byLabelDir) {
  std::vector<std::pair<std::string, std::string>> labels;
  std::error_code error;
  if (byLabelDir.empty()) return labels;
  for (fs::directory_iterator it(byLabelDir, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    const fs::path device = fs::canonical(it->path(), ignored);
    if (!ignored) labels.emplace_back(device.string(), DecodeUdevName(it->path().filename().string()));
  }
  return labels;
}

std::string LabelOf(const TMount& mount, const std::vector<std::pair<std::string, std::string>>& labels) {
  if (!mount.Source.empty() && mount.Source[0] == '/') {
    std::string device = mount.Source;
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [path, label] : labels) {
        if (path == device) return label;
      }
      // Only device nodes are resolved: a source elsewhere (an image file on a share) is left untouched.
      std::error_code error;
      if (pass == 1 || device.rfind("/dev/", 0) != 0) break;
      device = fs::canonical(device, error).string();
      if (error) break;
    }
  }
  // Desktop mounts are named after the volume: /media/USER/LABEL, /run/media/USER/LABEL.
  const fs::path mountPoint(mount.MountPoint);
  const auto components = static_cast<std::size_t>(std::distance(mountPoint.begin(), mountPoint.end()));
  for (const char* folder : {"/media", "/run/media"}) {
    const auto depth = LeadingComponents(fs::path(folder), mountPoint);
    if (depth && components > *depth + 1) return mountPoint.filename().string();
  }
  return {};
}

bool IsDriveEntryName(const std::string& name) {
  return name.size() == 2 && name[1] == ':' && LowerAscii(name[0]) >= 'a' && LowerAscii(name[0]) <= 'z';
}

// A substituted drive over path: a folder (or a link to one) is a fixed drive, a disc image a CD-ROM labelled
// with its volume identifier; anything else is none.
std::optional<DriveInfo> SubstituteDrive(char letter, const fs::path& path) {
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

}  // namespace

DriveTableSources SystemDriveTableSources() {
  DriveTableSources sources;
  if (const std::string config = QuillmarConfigDir(); !config.empty())
    sources.DosDevicesDir = config + "/dosdevices";
  return sources;
}

TDriveTable::TDriveTable(const DriveTableSources& sources) {
  std::array<std::optional<DriveInfo>, 26> byLetter;

  if (!sources.DosDevicesDir.empty()) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(sources.DosDevicesDir, error), end; !error && it != end;
         it.increment(error)) {
      if (IsDriveEntryName(it->path().filename().string())) entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      const int index = LowerAscii(entry.filename().string()[0]) - 'a';
      if (!byLetter[index]) byLetter[index] = SubstituteDrive(static_cast<char>('a' + index), entry);
    }
  }

  std::vector<TMount> mounts;
  // Read with plain reads: the table is made before the window's first paint, and the first string
  // streams of a program cost it half a millisecond.
  std::string mountInfo;
  ReadWholeFile(sources.MountInfoPath, mountInfo);
  for (std::string_view rest = mountInfo; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (auto mount = ParseMountLine(rest.substr(0, end))) mounts.push_back(*mount);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const auto labels = ReadLabels(sources.ByLabelDir);
  auto describe = [&](char letter, const TMount& mount) {
    DriveInfo drive;
    drive.Letter = letter;
    drive.Kind = KindOf(mount);
    drive.Root = mount.MountPoint;
    drive.Label = LabelOf(mount, labels);
    if (drive.Kind == DriveKind::Network) drive.NetworkName = mount.Source;
    return drive;
  };

  const bool cSubstituted = byLetter['c' - 'a'].has_value();
  int nextIndex = 'd' - 'a';
  for (const TMount& mount : mounts) {
    if (mount.MountPoint == "/") {
      // A later "/" hides an earlier one, so the last one describes c:.
      if (!cSubstituted) byLetter['c' - 'a'] = describe('c', mount);
      continue;
    }
    if (IsOneOf(mount.Type, kPseudoTypes)) continue;
    const bool media = IsMediaMount(mount.MountPoint);
    if (IsOneOf(mount.Type, kRamTypes) && !media) continue;
    if (!media && !IsOneOf(mount.Type, kDiscTypes) && !IsOneOf(mount.Type, kNetworkTypes)) continue;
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
  if (error) real = fs::path(cwd).lexically_normal();
  const DriveInfo* best = nullptr;
  std::size_t bestDepth = 0;
  for (const DriveInfo& drive : Drives_) {
    const auto depth = LeadingComponents(fs::path(drive.Root), real);
    if (!depth) continue;
    if (!best || *depth > bestDepth || (*depth == bestDepth && drive.Substituted && !best->Substituted)) {
      best = &drive;
      bestDepth = *depth;
    }
  }
  if (!best) return std::nullopt;
  return best->Letter;
}

std::string DriveItemText(const DriveInfo& drive) {
  std::string text{LowerAscii(drive.Letter), ':'};
  if (drive.Kind == DriveKind::Diskette) return text;
  const std::string& label = drive.Kind == DriveKind::Network ? drive.NetworkName : drive.Label;
  return text + " [" + LowerAscii(label) + "]";
}

std::string ArchivePathText(char letter) {
  return std::string{LowerAscii(letter)} + ":\\ALL.DAT";
}

}  // namespace quillmar
