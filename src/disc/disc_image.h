// Disc images: recognising one by its content, finding the archive inside it and its volume identifier,
// through libcdio's ISO 9660 library. Images of 2048-byte sectors, raw 2352-byte sectors (Mode 1, Mode 2 /
// XA Form 1) and 2336-byte Mode 2 sectors are read, alone or named by a cue sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "disc/image_medium.h"

namespace quillmar {

// The archive inside an image: the file that holds the data track, and the archive's bytes in it.
struct TImageArchive {
  std::string DataFile;         // the image itself, or the track file that its cue sheet names
  std::int64_t TrackStart = 0;  // byte position of the data track's first frame in DataFile
  TSectorLayout Layout;
  std::int64_t FirstSector = 0;  // the archive's first sector, counted from the track's start
  std::int64_t Size = 0;         // the archive's size in bytes

  // The position in DataFile of the archive's byte at position (within one sector).
  std::int64_t FilePosition(std::int64_t position) const;
};

enum class ImageKind { NotAnImage, Sectors, CueSheet };

// How many bytes from a file's start RecognizeImage looks at.
inline constexpr std::size_t kRecognitionBytes = 17 * 2352;

// What the first bytes of a file (count of them, fewer only at the file's end) show: an ISO 9660
// descriptor at sector 16 of one of the sector layouts or the raw sector sync pattern (Sectors), the text
// of a cue sheet (CueSheet), or neither.
ImageKind RecognizeImage(const std::uint8_t* bytes, std::size_t count);

// RecognizeImage on the start of the file at path; NotAnImage when it can't be read.
ImageKind RecognizeImageFile(const std::string& path);

// Finds the archive at the root of the image at imagePath (an image of sectors or a cue sheet), its name
// matched without regard to case and version suffix. Reads the descriptors and the root directory only.
// Fails with EFileOpenError(displayName) when the image, or the track file its cue names, can't be read,
// is damaged, or holds no archive.
TImageArchive FindArchiveInImage(const std::string& imagePath, const std::string& displayName);

// The image's volume identifier, read from its primary descriptor alone; empty when it can't be read.
std::string ImageVolumeId(const std::string& imagePath);

}  // namespace quillmar
