#include "disc/disc_image.h"

#include <cdio/bytesex.h>
#include <cdio/iso9660.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "disc/archive_name.h"
#include "disc/cue_sheet.h"
#include "disc/iso9660_library.h"
#include "platform/failures.h"

namespace quillmar {

namespace {

constexpr std::int64_t kDataBytes = 2048;
constexpr std::int64_t kDescriptorSector = 16;
constexpr std::array<std::uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The layouts that a data track's frames can have: plain sectors, Mode 2 without sync and header (the
// sub-header comes first), raw Mode 1, raw Mode 2 / XA Form 1.
constexpr std::array<TSectorLayout, 4> kLayouts = {TSectorLayout{2048, 0}, TSectorLayout{2336, 8},
                                                   TSectorLayout{2352, 16}, TSectorLayout{2352, 24}};
// A cue sheet is a few lines of text; more than this is no sheet a ripping program writes.
constexpr std::size_t kMaxCueBytes = 64 * 1024;
// A root directory larger than this is damaged: even a crowded disc's root is a few sectors.
constexpr std::uint32_t kMaxRootDirectoryBytes = 4 * 1024 * 1024;

// Up to count bytes of the file at path from position; none when it can't be opened or read.
std::optional<std::vector<std::uint8_t>> ReadFilePart(const std::string& path, std::int64_t position,
                                                      std::size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // No larger than the file holds from position: a cue sheet is read into a store of its own size.
    const std::int64_t after = std::max<std::int64_t>(0, info.st_size - position);
    count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), after));
    bytes.emplace(count);
    std::size_t filled = 0;
    while (filled < count) {
      const ssize_t got = ::pread(fd, bytes->data() + filled, count - filled, position + filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        bytes.reset();
        break;
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (bytes) bytes->resize(filled);
  }
  ::close(fd);
  return bytes;
}

std::int64_t FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

bool HasAt(const std::uint8_t* bytes, std::size_t count, std::size_t at, const void* pattern,
           std::size_t length) {
  return at + length <= count && std::memcmp(bytes + at, pattern, length) == 0;
}

// The layout whose sector 16 holds a volume descriptor (raw frames also carry the sync pattern).
std::optional<TSectorLayout> DescriptorLayout(const std::uint8_t* bytes, std::size_t count) {
  for (const TSectorLayout& layout : kLayouts) {
    const std::size_t frame = static_cast<std::size_t>(kDescriptorSector * layout.FrameBytes);
    if (layout.FrameBytes == 2352 && !HasAt(bytes, count, frame, kSyncPattern.data(), kSyncPattern.size())) {
      continue;
    }
    if (HasAt(bytes, count, frame + layout.DataStart + 1, "CD001\x01", 6)) return layout;
  }
  return std::nullopt;
}

struct TDataTrack {
  std::string File;
  std::int64_t Start = 0;
  std::vector<std::uint8_t> Head;  // the track's first kRecognitionBytes
};

// The data track of the image at imagePath: the image itself, or the first track of its cue sheet.
std::optional<TDataTrack> DataTrackOf(const std::string& imagePath) {
  auto head = ReadFilePart(imagePath, 0, kRecognitionBytes);
  if (!head) return std::nullopt;
  const ImageKind kind = RecognizeImage(head->data(), head->size());
  if (kind == ImageKind::NotAnImage) return std::nullopt;
  if (kind == ImageKind::Sectors) return TDataTrack{imagePath, 0, std::move(*head)};

  const auto text = ReadFilePart(imagePath, 0, kMaxCueBytes);
  if (!text) return std::nullopt;
  const auto track =
      FirstDataTrack(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!track) return std::nullopt;
  const std::filesystem::path named(track->File);
  const std::string file = named.is_absolute()
                               ? named.string()
                               : (std::filesystem::path(imagePath).parent_path() / named).string();
  const std::int64_t start = track->StartFrame * track->FrameBytes;
  auto trackHead = ReadFilePart(file, start, kRecognitionBytes);
  if (!trackHead) return std::nullopt;
  return TDataTrack{file, start, std::move(*trackHead)};
}

struct TIsoCloser {
  void operator()(iso9660_t* iso) const { Iso9660Library()->Close(iso); }
};
using TIso = std::unique_ptr<iso9660_t, TIsoCloser>;

// The track's file opened by the library. It finds the layout on its own; it must agree with ours on the
// descriptor, or the two would read different sectors. None also when the library can't be loaded.
TIso OpenTrack(const TDataTrack& track, const TSectorLayout& layout, iso9660_pvd_t& pvd) {
  const TIso9660Library* const library = Iso9660Library();
  if (library == nullptr) return nullptr;
  TIso iso(library->OpenFuzzyExt(track.File.c_str(), ISO_EXTENSION_NONE, 20));
  if (!iso || !library->ReadPvd(iso.get(), &pvd)) return nullptr;
  const std::size_t at = static_cast<std::size_t>(kDescriptorSector * layout.FrameBytes + layout.DataStart);
  if (!HasAt(track.Head.data(), track.Head.size(), at, &pvd, sizeof pvd)) return nullptr;
  return iso;
}

// The records of a directory, each ending within its sector and holding the name it announces; a record
// length of zero ends a sector's records. The library takes the record lengths as they stand and reads past
// its buffer for records that break this, so a directory is checked before the library reads it.
bool DirectoryRecordsFit(const std::vector<std::uint8_t>& directory, std::size_t bytes) {
  constexpr std::size_t kFixedPart = 33;  // the record up to its name
  std::size_t at = 0;
  while (at < bytes) {
    const std::size_t sectorEnd = std::min(bytes, (at / kDataBytes + 1) * kDataBytes);
    const std::size_t length = directory[at];
    if (length == 0) {
      at = sectorEnd;
      continue;
    }
    if (length < kFixedPart || at + length > sectorEnd || kFixedPart + directory[at + 32] > length)
      return false;
    at += length;
  }
  return true;
}

// The root directory's bytes, sector by sector through the track's layout; none when the image ends
// inside it.
std::optional<std::vector<std::uint8_t>> ReadRootDirectory(const TDataTrack& track,
                                                           const TSectorLayout& layout,
                                                           std::int64_t firstSector, std::int64_t sectors) {
  std::vector<std::uint8_t> directory;
  for (std::int64_t s = 0; s < sectors; ++s) {
    const auto sector = ReadFilePart(
        track.File, track.Start + (firstSector + s) * layout.FrameBytes + layout.DataStart, kDataBytes);
    if (!sector || sector->size() != kDataBytes) return std::nullopt;
    directory.insert(directory.end(), sector->begin(), sector->end());
  }
  return directory;
}

}  // namespace

std::int64_t TImageArchive::FilePosition(std::int64_t position) const {
  const std::int64_t sector = FirstSector + position / kDataBytes;
  return TrackStart + sector * Layout.FrameBytes + Layout.DataStart + position % kDataBytes;
}

ImageKind RecognizeImage(const std::uint8_t* bytes, std::size_t count) {
  if (HasAt(bytes, count, 0, kSyncPattern.data(), kSyncPattern.size())) return ImageKind::Sectors;
  if (DescriptorLayout(bytes, count)) return ImageKind::Sectors;
  if (LooksLikeCueSheet(std::string_view(reinterpret_cast<const char*>(bytes), count))) {
    return ImageKind::CueSheet;
  }
  return ImageKind::NotAnImage;
}

ImageKind RecognizeImageFile(const std::string& path) {
  const auto head = ReadFilePart(path, 0, kRecognitionBytes);
  return head ? RecognizeImage(head->data(), head->size()) : ImageKind::NotAnImage;
}

TImageArchive FindArchiveInImage(const std::string& imagePath, const std::string& displayName) {
  const std::optional<TDataTrack> track = DataTrackOf(imagePath);
  if (!track) throw EFileOpenError(displayName);
  const std::optional<TSectorLayout> layout = DescriptorLayout(track->Head.data(), track->Head.size());
  if (!layout) throw EFileOpenError(displayName);
  iso9660_pvd_t pvd;
  const TIso iso = OpenTrack(*track, *layout, pvd);
  if (!iso) throw EFileOpenError(displayName);

  // The library reads the whole root directory into memory: its size and place are checked first.
  const std::uint32_t rootBytes = from_733(pvd.root_directory_record.size);
  const std::int64_t rootSectors = (std::int64_t{rootBytes} + kDataBytes - 1) / kDataBytes;
  const TIso9660Library& library = *Iso9660Library();
  const std::int64_t rootSector = library.GetRootLsn(&pvd);
  const std::int64_t rootEnd = track->Start + (rootSector + rootSectors) * layout->FrameBytes;
  if (rootBytes == 0 || rootBytes > kMaxRootDirectoryBytes || rootEnd > FileSize(track->File)) {
    throw EFileOpenError(displayName);
  }
  const auto root = ReadRootDirectory(*track, *layout, rootSector, rootSectors);
  if (!root || !DirectoryRecordsFit(*root, rootBytes)) throw EFileOpenError(displayName);

  CdioList_t* entries = library.ReadDir(iso.get(), "/");
  if (entries == nullptr) throw EFileOpenError(displayName);
  std::optional<TImageArchive> found;
  std::string foundName;
  for (CdioListNode_t* node = library.ListBegin(entries); node != nullptr;
       node = library.ListNodeNext(node)) {
    const auto* entry = static_cast<const iso9660_stat_t*>(library.ListNodeData(node));
    if (entry->type != iso9660_stat_t::_STAT_FILE || !IsArchiveName(entry->filename)) continue;
    // Of several spellings the first in byte order wins, which puts the upper-case name first.
    if (found && foundName <= entry->filename) continue;
    foundName = entry->filename;
    // The library keeps the record's extent in a signed 32-bit number; the disc's is unsigned, and an
    // extent of 2^31 sectors or more lies past the image's end rather than before its start.
    found = TImageArchive{track->File, track->Start, *layout, static_cast<std::uint32_t>(entry->lsn),
                          entry->size};
  }
  library.ListFree(entries, true, reinterpret_cast<CdioDataFree_t>(library.StatFree));
  if (!found) throw EFileOpenError(displayName);
  return *found;
}

std::string ImageVolumeId(const std::string& imagePath) {
  const std::optional<TDataTrack> track = DataTrackOf(imagePath);
  if (!track) return {};
  const std::optional<TSectorLayout> layout = DescriptorLayout(track->Head.data(), track->Head.size());
  if (!layout) return {};
  iso9660_pvd_t pvd;
  const TIso iso = OpenTrack(*track, *layout, pvd);
  if (!iso) return {};
  char* id = Iso9660Library()->GetVolumeId(&pvd);
  if (id == nullptr) return {};
  std::string volumeId(id);
  free(id);
  while (!volumeId.empty() && volumeId.back() == ' ') volumeId.pop_back();
  return volumeId;
}

}  // namespace quillmar
