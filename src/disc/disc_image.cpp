#include "disc/disc_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "disc/archive_name.h"
#include "disc/ccd_image.h"
#include "disc/chd_image.h"
#include "disc/compressed_image.h"
#include "disc/cue_sheet.h"
#include "disc/decoded_medium.h"
#include "disc/image_container.h"
#include "disc/mds_image.h"
#include "disc/nrg_image.h"
#include "disc/raw_sectors.h"
#include "disc/toc_image.h"
#include "disc/track_file.h"
#include "platform/ascii_case.h"
#include "platform/failures.h"

namespace quillmar {

namespace {

constexpr std::int64_t kDescriptorSector = 16;
constexpr std::array<std::uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The layouts that a data track's frames can have: plain sectors, Mode 2 without sync and header (the
// sub-header comes first), raw Mode 1, raw Mode 2 / XA Form 1.
constexpr std::array<TSectorLayout, 4> kLayouts = {TSectorLayout{2048, 0}, TSectorLayout{2336, 8},
                                                   TSectorLayout{2352, 16}, TSectorLayout{2352, 24}};
// A cue sheet is a few lines of text; more than this is no sheet a ripping program writes.
constexpr std::size_t kMaxCueBytes = 64 * 1024;

bool HasAt(const std::uint8_t* bytes, std::size_t count, std::size_t at, const void* pattern,
           std::size_t length) {
  return at + length <= count && std::memcmp(bytes + at, pattern, length) == 0;
}

std::vector<std::uint8_t> ReadHead(TImageMedium& medium, std::size_t count) {
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(count), std::max<std::int64_t>(medium.Size(), 0))));
  head.resize(medium.ReadAt(0, head.data(), head.size()));
  return head;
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

// Why raw sectors (the sync pattern at the start) hold no volume that is read: the sector size that the
// next sync pattern shows.
std::string RawSectorsReason(const std::vector<std::uint8_t>& head) {
  // A frame is at most a few kilobytes long: the next pattern is looked for that far only.
  const auto end = head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(head.size(), 4096 + kSyncPattern.size()));
  const auto next = std::search(head.begin() + 1, end, kSyncPattern.begin(), kSyncPattern.end());
  if (next == end) return "raw sectors without an ISO 9660 volume descriptor at sector 16";
  const auto frameBytes = next - head.begin();
  if (frameBytes == 2352 || frameBytes == 2448) {
    return "raw sectors of " + std::to_string(frameBytes) + " bytes without an ISO 9660 volume descriptor at sector 16";
  }
  return "the sector size is " + std::to_string(frameBytes) + " bytes, which is not read";
}

// The file name extensions of disc images and compressed files, what a file of that name would be, and
// whether that format is read (a file of a format that is read, whose content is none, is refused too).
struct TNamedFormat {
  std::string_view Extension;
  std::string_view Format;
  std::string_view Missing;  // what its content lacks; empty for a format that is not read at all
};
constexpr TNamedFormat kNamedFormats[] = {
    {".iso", "an ISO 9660 image", "it has no volume descriptor at sector 16"},
    {".bin", "a raw disc image", "it has neither raw sectors nor a volume descriptor at sector 16"},
    {".img", "a disc image", "it has neither raw sectors nor a volume descriptor at sector 16"},
    {".cue", "a cue sheet", "it holds no cue sheet's commands"},
    {".nrg", "a Nero image", "it has no Nero footer at its end"},
    {".mds", "an Alcohol descriptor", "it does not begin with \"MEDIA DESCRIPTOR\""},
    {".mdf", "an Alcohol image file",
     "it has neither raw sectors nor a volume descriptor at sector 16 (its .mds descriptor is what is opened)"},
    {".ccd", "a CloneCD descriptor", "it has no [CloneCD] section"},
    {".sub", "a CloneCD subchannel file", "it holds no sectors (its .ccd descriptor is what is opened)"},
    {".toc", "a cdrdao table of contents", "it has no statement that begins one"},
    {".cdi", "a DiscJuggler image", ""},
    {".b5t", "a BlindWrite image", ""},
    {".b6t", "a BlindWrite image", ""},
    {".chd", "a CHD image", "it does not begin with the mark \"MComprHD\""},
    {".ecm", "an ECM-packed image", ""},
    {".gz", "a gzip-compressed file", "it does not begin with gzip's mark"},
    {".xz", "an xz-compressed file", "it does not begin with xz's mark"},
    {".bz2", "a bzip2-compressed file", ""},
    {".7z", "a 7-Zip archive", ""},
    {".zip", "a ZIP archive", ""},
};

const TNamedFormat* NamedFormat(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  for (const TNamedFormat& format : kNamedFormats) {
    const std::string_view extension = format.Extension;
    if (name.size() > extension.size() && EndsWithNoCase(name, extension)) return &format;
  }
  return nullptr;
}

std::string NamedFormatReason(const TNamedFormat& format) {
  const std::string what = std::string(format.Format) + " by its name (" + std::string(format.Extension) + ")";
  if (format.Missing.empty()) return what + ", which can't be read";
  return what + ", but " + std::string(format.Missing) + ": it can't be read";
}

// The path of a track file that a container names, relative to the container's folder.
std::string TrackFilePath(const std::string& containerPath, const std::string& named) {
  const std::filesystem::path file(named);
  if (file.is_absolute()) return file.string();
  return (std::filesystem::path(containerPath).parent_path() / file).string();
}

// The layout of a track's frames as its own bytes show them, when its container gives only their size.
TSectorLayout LayoutOnTrack(TImageMedium& medium, const TTrackPlace& place) {
  for (const TSectorLayout& layout : kLayouts) {
    if (layout.FrameBytes != place.Layout.FrameBytes) continue;
    TTrackPlace candidate = place;
    candidate.Layout = layout;
    if (HoldsIsoVolume(medium, candidate)) return layout;
  }
  return place.Layout;
}

// The data track chosen for reading, on its decoded medium, and the files held open beside it.
struct TChosenTrack {
  std::string File;
  std::unique_ptr<TImageMedium> Medium;
  TTrackPlace Place;
  std::vector<std::unique_ptr<TImageMedium>> Held;
};

// Chooses the data track of the image at imagePath: the image itself when it is one track of sectors, else
// of the container's data tracks the first of the last session that holds an ISO 9660 volume. Fails with
// EImageUnreadable and the reason.
TChosenTrack ChooseTrack(const std::string& imagePath, const std::string& displayName, const TMediumOpener& open) {
  TDecodedFile decoded = DecodeFile(open(imagePath, displayName), imagePath);
  std::unique_ptr<TImageMedium> container = std::move(decoded.Medium);
  const std::vector<std::uint8_t> head = ReadHead(*container, kRecognitionBytes);
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  std::vector<TContainerTrack> tracks;
  std::string containerName;  // what names the track files, for the message of a missing one
  std::optional<TSectorLayout> single;  // the image is one data track of these frames
  if (decoded.ChdTracks) {
    tracks = std::move(*decoded.ChdTracks);
    containerName = "the CHD";
  } else if (LooksLikeNrg(*container)) {
    tracks = ReadNrgTracks(*container);
    containerName = "the Nero image";
  } else if (LooksLikeMds(*container)) {
    tracks = ReadMdsTracks(*container, imagePath);
    containerName = "the Alcohol descriptor";
  } else if (RecognizeImage(head.data(), head.size()) == ImageKind::Sectors) {
    single = DescriptorLayout(head.data(), head.size());
    if (!single) {
      // Frames of 2448 bytes carry the subchannel after each.
      const std::optional<TSectorLayout> raw = RawFrameLayout(head.data(), head.size());
      if (!raw || !HoldsIsoVolume(*container, TTrackPlace{0, *raw, -1})) throw EImageUnreadable(RawSectorsReason(head));
      single = raw;
    }
  } else if (LooksLikeCcd(text)) {
    tracks = ReadCcdTracks(*container, imagePath);
    containerName = "the CloneCD descriptor";
  } else if (LooksLikeToc(text)) {
    tracks = ReadTocTracks(*container);
    containerName = "the toc file";
  } else if (LooksLikeCueSheet(text)) {
    tracks = ReadCueTracks(*container);
    containerName = "the cue sheet";
  } else if (decoded.Compression != TCompression::None) {
    throw EImageUnreadable(std::string(decoded.Compression == TCompression::Gzip ? "a gzip" : "an xz") +
                           "-compressed file whose content is no disc image that is read");
  } else {
    const TNamedFormat* format = NamedFormat(imagePath);
    throw EImageUnreadable(format ? NamedFormatReason(*format) : "it is no disc image that is read");
  }
  if (single) return TChosenTrack{imagePath, std::move(container), TTrackPlace{0, *single, -1}, {}};

  // Each track on its file's medium, the container's own or a track file's (opened once each).
  struct TTrackFile {
    std::string Path;
    std::unique_ptr<TImageMedium> Medium;
  };
  std::vector<TTrackFile> files;
  const auto mediumOf = [&](const TContainerTrack& track) -> std::pair<std::string, TImageMedium*> {
    if (track.File.empty()) return {imagePath, container.get()};
    // Named exactly first, then without regard to case (a disc copied from a system that ignores it).
    const std::optional<std::string> found = ResolveTrackFile(imagePath, track.File);
    if (!found) {
      throw EImageUnreadable("track file " + TrackFilePath(imagePath, track.File) + " not found (" + containerName +
                             " names \"" + track.File + "\")");
    }
    const std::string& path = *found;
    for (TTrackFile& file : files) {
      if (file.Path == path) return {path, file.Medium.get()};
    }
    files.push_back({path, DecodeFile(open(path, displayName), path).Medium});
    return {path, files.back().Medium.get()};
  };

  std::optional<std::size_t> best;
  TTrackPlace bestPlace;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto [path, medium] = mediumOf(tracks[i]);
    TTrackPlace place = tracks[i].Place;
    place.Layout = LayoutOnTrack(*medium, place);
    if (!HoldsIsoVolume(*medium, place)) continue;
    if (!best || tracks[i].Session > tracks[*best].Session) {
      best = i;
      bestPlace = place;
    }
  }
  if (!best) {
    if (tracks.empty()) throw EImageUnreadable("the first track is audio and no later data track holds a volume");
    throw EImageUnreadable("no data track holds an ISO 9660 volume");
  }
  TChosenTrack chosen;
  chosen.Place = bestPlace;
  if (tracks[*best].File.empty()) {
    chosen.File = imagePath;
    chosen.Medium = std::move(container);
  } else {
    chosen.File = mediumOf(tracks[*best]).first;
    for (TTrackFile& file : files) {
      if (file.Path == chosen.File) chosen.Medium = std::move(file.Medium);
    }
    chosen.Held.push_back(std::move(container));
  }
  return chosen;
}

std::unique_ptr<TImageMedium> OpenPlainFile(const std::string& path, const std::string& displayName) {
  return OpenFileMedium(path, displayName);
}

}  // namespace

ImageKind RecognizeImage(const std::uint8_t* bytes, std::size_t count) {
  if (HasAt(bytes, count, 0, kSyncPattern.data(), kSyncPattern.size())) return ImageKind::Sectors;
  if (DescriptorLayout(bytes, count)) return ImageKind::Sectors;
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  if (LooksLikeCueSheet(text)) return ImageKind::CueSheet;
  if (LooksLikeChd(bytes, count) || CompressionOf(bytes, count) != TCompression::None ||
      HasAt(bytes, count, 0, "MEDIA DESCRIPTOR", 16) || LooksLikeCcd(text) || LooksLikeToc(text)) {
    return ImageKind::Container;
  }
  return ImageKind::NotAnImage;
}

ImageKind RecognizeImageFile(const std::string& path) {
  ImageKind kind = ImageKind::NotAnImage;
  try {
    // By the file's own bytes: a compressed file or a CHD is an image to open, whatever it holds.
    const std::unique_ptr<TImageMedium> medium = OpenFileMedium(path, path);
    const std::vector<std::uint8_t> head = ReadHead(*medium, kRecognitionBytes);
    kind = RecognizeImage(head.data(), head.size());
    if (kind == ImageKind::NotAnImage && LooksLikeNrg(*medium)) kind = ImageKind::Container;
  } catch (const EFailure&) {
  } catch (const EImageUnreadable&) {
  }
  if (kind == ImageKind::NotAnImage && NamedFormat(path) != nullptr) return ImageKind::Named;
  return kind;
}

TOpenedImage OpenImage(const std::string& imagePath, const std::string& displayName, const TMediumOpener& open) {
  try {
    TChosenTrack track = ChooseTrack(imagePath, displayName, open);
    TOpenedImage opened;
    TImageArchive& archive = opened.Archive;
    archive.DataFile = track.File;
    archive.Place = track.Place;
    archive.Extents = FindArchiveOnVolume(*track.Medium, track.Place);
    const TTrackPlace& place = track.Place;
    const std::int64_t frame = place.Layout.FrameBytes;
    archive.ReadableEnd = track.Medium->Size();
    if (place.Sectors >= 0) archive.ReadableEnd = std::min(archive.ReadableEnd, place.Start + place.Sectors * frame);
    const std::int64_t trackSectors = std::max<std::int64_t>(0, (archive.ReadableEnd - place.Start) / frame);
    for (const TArchiveExtent& extent : archive.Extents) {
      archive.Size += extent.Bytes;
      if (extent.Bytes == 0) continue;
      const std::int64_t first = place.Start + extent.Sector * frame + place.Layout.DataStart;
      if (extent.Sector < 0 || first >= archive.ReadableEnd) {
        throw EImageUnreadable(std::string(kArchiveName) + " lies outside the image (its extent starts at sector " +
                               std::to_string(extent.Sector) + "; the data track has " +
                               std::to_string(trackSectors) + ")");
      }
      const std::int64_t last = extent.Bytes - 1;
      archive.NeededEnd = std::max(archive.NeededEnd, place.Start + (extent.Sector + last / kSectorDataBytes) * frame +
                                                          place.Layout.DataStart + last % kSectorDataBytes + 1);
    }
    opened.Track = std::move(track.Medium);
    opened.Held = std::move(track.Held);
    return opened;
  } catch (const EImageUnreadable& unreadable) {
    throw EFileOpenError(displayName, unreadable.what());
  }
}

TImageArchive FindArchiveInImage(const std::string& imagePath, const std::string& displayName) {
  return OpenImage(imagePath, displayName, OpenPlainFile).Archive;
}

std::string ImageVolumeId(const std::string& imagePath) {
  try {
    TChosenTrack track = ChooseTrack(imagePath, imagePath, OpenPlainFile);
    return IsoVolumeId(*track.Medium, track.Place).value_or(std::string());
  } catch (const EFailure&) {
  } catch (const EImageUnreadable&) {
  }
  return {};
}

std::string CutImageReason(const TImageArchive& archive) {
  return "the image is cut short: " + std::string(kArchiveName) + " (" + std::to_string(archive.Size) +
         " bytes) needs " + std::to_string(archive.NeededEnd) + " bytes of the image, which has " +
         std::to_string(archive.ReadableEnd);
}

}  // namespace quillmar
