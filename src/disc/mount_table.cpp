#include "disc/mount_table.h"

#include <algorithm>
#include <array>
#include <string_view>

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

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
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

bool IsMediaMount(const std::string& mountPoint) {
  return std::any_of(kMediaFolders.begin(), kMediaFolders.end(), [&](const char* folder) {
    return LeadingComponents(fs::path(folder), fs::path(mountPoint)).has_value();
  });
}

}  // namespace

std::vector<TMount> ReadMountTable(const std::string& path) {
  std::vector<TMount> mounts;
  // Read with plain reads rather than a string stream: the table is made before the window's first paint,
  // and a program's first string stream is a cost of its start-up.
  std::string text;
  ReadWholeFile(path, text);
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (auto mount = ParseMountLine(rest.substr(0, end))) mounts.push_back(*mount);
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return mounts;
}

bool IsDriveMount(const TMount& mount) {
  if (IsOneOf(mount.Type, kPseudoTypes)) return false;
  const bool media = IsMediaMount(mount.MountPoint);
  if (IsOneOf(mount.Type, kRamTypes) && !media) return false;
  return media || IsOneOf(mount.Type, kDiscTypes) || IsOneOf(mount.Type, kNetworkTypes);
}

DriveKind KindOf(const TMount& mount) {
  if (IsOneOf(mount.Type, kDiscTypes)) return DriveKind::CdRom;
  if (IsOneOf(mount.Type, kNetworkTypes)) return DriveKind::Network;
  if (IsOneOf(mount.Type, kRamTypes)) return DriveKind::RamDisk;
  if (mount.Source.rfind("/dev/fd", 0) == 0) return DriveKind::Diskette;
  return DriveKind::Fixed;
}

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

}  // namespace quillmar
