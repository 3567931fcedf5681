// Disc images: recognising one by its content (or refusing a file whose name says it is one), choosing its
// data track, and finding the archive in the ISO 9660 volume on that track. The container readers yield
// the data tracks; the volume is read the same way on all of them (iso9660_volume.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disc/image_medium.h"
#include "disc/iso9660_volume.h"

namespace quillmar {

// The archive inside an image: the file that holds its data track, where the track lies on that file's
// medium, and the archive's extents on the track.
struct TImageArchive {
  std::string DataFile;  // the image itself, or the track file that its container names
  TTrackPlace Place;     // on DataFile's medium: its decoded bytes for a CHD or a compressed image
  std::vector<TArchiveExtent> Extents;  // in the archive's order
  std::int64_t Size = 0;                // the archive's size in bytes, its extents' sum
  // Where the track's frames end on the medium (its end, or the track's last frame), and the position just
  // past the archive's last byte: an image cut short ends before the archive does.
  std::int64_t ReadableEnd = 0;
  std::int64_t NeededEnd = 0;
  bool IsCut() const { return NeededEnd > ReadableEnd; }
};

enum class ImageKind {
  NotAnImage,
  Sectors,    // an ISO 9660 descriptor at sector 16 of one of the sector layouts, or the raw sector sync
  CueSheet,   // the text of a cue sheet
  Container,  // a CHD, a compressed file, a Nero image, or the descriptor of an Alcohol, CloneCD or cdrdao image
  Named,      // none of these, but the file's name ends as a disc image's or a compressed file's does
};

// How many bytes from a file's start RecognizeImage looks at.
inline constexpr std::size_t kRecognitionBytes = 17 * 2352;

// What the first bytes of a file (count of them, fewer only at the file's end) show: Sectors, CueSheet,
// Container (all but a Nero image, which its end shows) or NotAnImage; by content alone.
ImageKind RecognizeImage(const std::uint8_t* bytes, std::size_t count);

// RecognizeImage on the start of the file at path (NotAnImage when it can't be read); then Named for a file
// whose content shows no image but whose name ends in a disc image's or compressed file's extension
// (".iso", ".nrg", ".gz", ...), which is refused with the reason when opened, never read as the archive.
ImageKind RecognizeImageFile(const std::string& path);

// Opens the file at path as a medium, failing with EFileOpenError(displayName[, reason]).
using TMediumOpener =
    std::function<std::unique_ptr<TImageMedium>(const std::string& path, const std::string& displayName)>;

// An image opened for reading its archive: the archive's place, the decoded medium of its data track, and
// the container's files held open beside it.
struct TOpenedImage {
  TImageArchive Archive;
  std::unique_ptr<TImageMedium> Track;
  std::vector<std::unique_ptr<TImageMedium>> Held;
};

// Opens the image at imagePath (its files through open), chooses its data track (of the last session whose
// data track holds an ISO 9660 volume, the first such track) and finds the archive at the volume's root
// (FindArchiveOnVolume). Fails with EFileOpenError(displayName, reason) when the image or a track file can't
// be read, its format or variant is not read, no data track holds a volume, the volume holds no archive at
// its root, or an extent of the archive lies wholly outside the image.
TOpenedImage OpenImage(const std::string& imagePath, const std::string& displayName, const TMediumOpener& open);

// OpenImage through plain reads of the files (OpenFileMedium), keeping only the archive's place.
TImageArchive FindArchiveInImage(const std::string& imagePath, const std::string& displayName);

// The volume identifier of the image's chosen data track; empty when it can't be read.
std::string ImageVolumeId(const std::string& imagePath);

// The reason an image cut short can't be extracted whole: its length and the archive's.
std::string CutImageReason(const TImageArchive& archive);

}  // namespace quillmar
