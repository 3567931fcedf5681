#include "disc/iso9660_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string_view>

#include "disc/archive_name.h"

namespace quillmar {

namespace {

constexpr std::int64_t kFirstDescriptorSector = 16;
// The descriptor set is a few sectors; a set that does not end by then is no volume's.
constexpr int kMaxDescriptors = 32;
// A root directory larger than this is damaged: even a crowded disc's root is a few sectors.
constexpr std::int64_t kMaxDirectoryBytes = 4 * 1024 * 1024;
// How far the search for an archive below the root goes: it only names the folder in the message.
constexpr int kMaxSearchDepth = 8;
constexpr int kMaxSearchedFolders = 512;
constexpr std::int64_t kMaxSearchedBytes = 16 * 1024 * 1024;
// How many sectors after the descriptors the root directory is looked for when the volume's addresses are
// not counted from the track's start (a later session's volume counts them from the disc's start).
constexpr std::int64_t kMaxRootSearchSectors = 1024;

constexpr std::size_t kRecordFixedPart = 33;  // a directory record up to its name
constexpr std::size_t kRootRecordAt = 156;    // the root directory's record in the primary descriptor
constexpr std::size_t kVolumeIdAt = 40;
constexpr std::size_t kVolumeIdBytes = 32;

constexpr std::uint8_t kFlagDirectory = 0x02;
constexpr std::uint8_t kFlagAssociated = 0x04;
constexpr std::uint8_t kFlagMultiExtent = 0x80;

using TSector = std::array<std::uint8_t, kSectorDataBytes>;

std::uint32_t Le32(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

struct TRecord {
  std::string Name;
  std::uint8_t Flags = 0;
  std::uint32_t Extent = 0;
  std::uint32_t Bytes = 0;
  std::uint8_t AttributeSectors = 0;  // the extended attribute record before the data
  bool Interleaved = false;
  bool IsSelfOrParent() const { return Name.size() == 1 && (Name[0] == '\0' || Name[0] == '\1'); }
};

TRecord RecordAt(const std::uint8_t* record) {
  TRecord parsed;
  parsed.AttributeSectors = record[1];
  parsed.Extent = Le32(record + 2);
  parsed.Bytes = Le32(record + 10);
  parsed.Flags = record[25];
  parsed.Interleaved = record[26] != 0 || record[27] != 0;
  parsed.Name.assign(reinterpret_cast<const char*>(record + kRecordFixedPart), record[32]);
  return parsed;
}

// The primary descriptor's sector, from the set that starts at sector 16.
std::optional<TSector> PrimaryDescriptor(TImageMedium& medium, const TTrackPlace& place) {
  TSector sector;
  for (int i = 0; i < kMaxDescriptors; ++i) {
    if (!ReadTrackSector(medium, place, kFirstDescriptorSector + i, sector.data())) break;
    if (std::memcmp(sector.data() + 1, "CD001", 5) != 0) break;
    if (sector[0] == 1) return sector;
    if (sector[0] == 255) break;  // the set's terminator
  }
  return std::nullopt;
}

// True when the sector begins with a directory's record of itself: the directory at extent.
bool BeginsDirectoryAt(const TSector& sector, std::uint32_t extent) {
  if (sector[0] < kRecordFixedPart + 1 || sector[32] != 1 || sector[33] != 0) return false;
  return (sector[25] & kFlagDirectory) != 0 && Le32(sector.data() + 2) == extent;
}

// The disc address of the track's first sector. A first session's volume counts its addresses from the
// track's start; a later session's (and a CD-Extra disc's data track) from the disc's start, which the
// track's own frames do not tell: the root directory, which begins with a record of itself, shows it.
std::optional<std::int64_t> VolumeBase(TImageMedium& medium, const TTrackPlace& place, std::uint32_t root) {
  TSector sector;
  if (ReadTrackSector(medium, place, root, sector.data()) && BeginsDirectoryAt(sector, root)) return 0;
  for (std::int64_t s = kFirstDescriptorSector + 1; s < kFirstDescriptorSector + 1 + kMaxRootSearchSectors &&
                                                    s <= std::int64_t{root};
       ++s) {
    if (!ReadTrackSector(medium, place, s, sector.data())) break;
    if (BeginsDirectoryAt(sector, root)) return std::int64_t{root} - s;
  }
  return std::nullopt;
}

// The records of a directory, each ending within its sector and holding the name it announces; a record
// length of zero ends a sector's records. False for a directory that breaks this.
bool ParseDirectory(const std::vector<std::uint8_t>& directory, std::vector<TRecord>& records) {
  std::size_t at = 0;
  const std::size_t bytes = directory.size();
  while (at < bytes) {
    const std::size_t sectorEnd =
        std::min<std::size_t>(bytes, (at / kSectorDataBytes + 1) * kSectorDataBytes);
    const std::size_t length = directory[at];
    if (length == 0) {
      at = sectorEnd;
      continue;
    }
    if (length < kRecordFixedPart || at + length > sectorEnd ||
        kRecordFixedPart + directory[at + 32] > length) {
      return false;
    }
    records.push_back(RecordAt(directory.data() + at));
    at += length;
  }
  return true;
}

enum class DirectoryRead { Read, Outside, Ends, Damaged };

// The records of the directory of bytes at disc address extent.
DirectoryRead ReadDirectory(TImageMedium& medium, const TTrackPlace& place, std::int64_t base,
                            std::uint32_t extent, std::int64_t bytes, std::vector<TRecord>& records) {
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(bytes));
  TSector sector;
  const std::int64_t sectors = (bytes + kSectorDataBytes - 1) / kSectorDataBytes;
  for (std::int64_t s = 0; s < sectors; ++s) {
    if (!ReadTrackSector(medium, place, std::int64_t{extent} - base + s, sector.data())) {
      return s == 0 ? DirectoryRead::Outside : DirectoryRead::Ends;
    }
    const std::int64_t at = s * kSectorDataBytes;
    std::memcpy(directory.data() + at, sector.data(),
                static_cast<std::size_t>(std::min(kSectorDataBytes, bytes - at)));
  }
  return ParseDirectory(directory, records) ? DirectoryRead::Read : DirectoryRead::Damaged;
}

// A name as a message shows it: without its version suffix, and a line break of a damaged record kept out
// of the one line of reason.
std::string WithoutVersion(const std::string& name) {
  std::string shown = name.substr(0, name.rfind(';'));
  std::replace(shown.begin(), shown.end(), '\n', '?');
  return shown;
}

// The archive's path below the root ("DATA/ALL.DAT"), looked for folder by folder, nearest first; none
// when the folders searched hold none.
std::optional<std::string> ArchiveBelowRoot(TImageMedium& medium, const TTrackPlace& place, std::int64_t base,
                                            const std::vector<TRecord>& root) {
  struct TFolder {
    std::uint32_t Extent;
    std::uint32_t Bytes;
    std::string Path;
    int Depth;
  };
  std::deque<TFolder> folders;
  const auto addFolders = [&](const std::vector<TRecord>& records, const std::string& path, int depth) {
    for (const TRecord& record : records) {
      if ((record.Flags & kFlagDirectory) && !record.IsSelfOrParent() && depth <= kMaxSearchDepth) {
        folders.push_back({record.Extent, record.Bytes, path + WithoutVersion(record.Name) + "/", depth});
      }
    }
  };
  addFolders(root, "", 1);
  int searched = 0;
  std::int64_t searchedBytes = 0;
  while (!folders.empty() && searched < kMaxSearchedFolders) {
    const TFolder folder = folders.front();
    folders.pop_front();
    if (folder.Bytes == 0 || folder.Bytes > kMaxDirectoryBytes) continue;
    searchedBytes += folder.Bytes;
    if (searchedBytes > kMaxSearchedBytes) break;
    ++searched;
    std::vector<TRecord> records;
    if (ReadDirectory(medium, place, base, folder.Extent, folder.Bytes, records) != DirectoryRead::Read) continue;
    for (const TRecord& record : records) {
      if (!(record.Flags & kFlagDirectory) && IsArchiveName(record.Name)) {
        return folder.Path + WithoutVersion(record.Name);
      }
    }
    addFolders(records, folder.Path, folder.Depth + 1);
  }
  return std::nullopt;
}

}  // namespace

bool ReadTrackSector(TImageMedium& medium, const TTrackPlace& place, std::int64_t sector, std::uint8_t* buffer) {
  if (sector < 0 || (place.Sectors >= 0 && sector >= place.Sectors)) return false;
  const std::int64_t position = place.Start + sector * place.Layout.FrameBytes + place.Layout.DataStart;
  return medium.ReadAt(position, buffer, kSectorDataBytes) == kSectorDataBytes;
}

bool HoldsIsoVolume(TImageMedium& medium, const TTrackPlace& place) {
  TSector sector;
  return ReadTrackSector(medium, place, kFirstDescriptorSector, sector.data()) &&
         std::memcmp(sector.data() + 1, "CD001\x01", 6) == 0;
}

std::optional<std::string> IsoVolumeId(TImageMedium& medium, const TTrackPlace& place) {
  const std::optional<TSector> descriptor = PrimaryDescriptor(medium, place);
  if (!descriptor) return std::nullopt;
  std::string id(reinterpret_cast<const char*>(descriptor->data() + kVolumeIdAt), kVolumeIdBytes);
  while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.pop_back();
  return id;
}

std::vector<TArchiveExtent> FindArchiveOnVolume(TImageMedium& medium, const TTrackPlace& place) {
  const std::optional<TSector> descriptor = PrimaryDescriptor(medium, place);
  if (!descriptor) throw EImageUnreadable("the ISO 9660 volume has no primary volume descriptor");
  const std::uint32_t rootExtent = Le32(descriptor->data() + kRootRecordAt + 2);
  const std::uint32_t rootBytes = Le32(descriptor->data() + kRootRecordAt + 10);
  if (rootBytes == 0 || rootBytes > kMaxDirectoryBytes) {
    throw EImageUnreadable("the root directory's size (" + std::to_string(rootBytes) + " bytes) is damaged");
  }
  const std::optional<std::int64_t> base = VolumeBase(medium, place, rootExtent);
  if (!base) {
    TSector sector;
    if (!ReadTrackSector(medium, place, rootExtent, sector.data())) {
      throw EImageUnreadable("the root directory (sector " + std::to_string(rootExtent) +
                             ") lies outside the image");
    }
    throw EImageUnreadable("the root directory (sector " + std::to_string(rootExtent) + ") is damaged");
  }
  std::vector<TRecord> root;
  switch (ReadDirectory(medium, place, *base, rootExtent, rootBytes, root)) {
    case DirectoryRead::Read: break;
    case DirectoryRead::Outside:
      throw EImageUnreadable("the root directory (sector " + std::to_string(rootExtent) +
                             ") lies outside the image");
    case DirectoryRead::Ends: throw EImageUnreadable("the image ends inside the root directory");
    case DirectoryRead::Damaged:
      throw EImageUnreadable("the root directory is damaged: a record runs past its sector");
  }

  // A file of several extents is recorded as consecutive records of one name, each but the last flagged.
  std::optional<std::string> foundName;
  std::vector<TArchiveExtent> found;
  std::vector<TArchiveExtent> group;
  std::string groupName;
  const auto unfinished = [&] {
    return EImageUnreadable("the root directory is damaged: the last extent of " + WithoutVersion(groupName) +
                            " is missing");
  };
  for (const TRecord& record : root) {
    const bool archive = !(record.Flags & (kFlagDirectory | kFlagAssociated)) && IsArchiveName(record.Name);
    if (!group.empty() && !(archive && record.Name == groupName)) throw unfinished();
    if (!archive) continue;
    if (record.Interleaved) {
      throw EImageUnreadable(WithoutVersion(record.Name) + " is stored interleaved, which is not read");
    }
    groupName = record.Name;
    group.push_back(TArchiveExtent{std::int64_t{record.Extent} + record.AttributeSectors - *base, record.Bytes});
    if (record.Flags & kFlagMultiExtent) continue;  // more extents follow
    // Of several spellings the first in byte order wins, which puts the upper-case name first.
    if (!foundName || record.Name < *foundName) {
      foundName = record.Name;
      found = group;
    }
    group.clear();
  }
  if (!group.empty()) throw unfinished();
  if (foundName) return found;
  if (const auto below = ArchiveBelowRoot(medium, place, *base, root)) {
    throw EImageUnreadable(std::string(kArchiveName) + " is not at the root (found: " + *below + ")");
  }
  throw EImageUnreadable(std::string("the volume holds no ") + kArchiveName);
}

}  // namespace quillmar
