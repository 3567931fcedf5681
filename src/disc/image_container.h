// The containers that hold a disc's tracks (a cue sheet, Nero, Alcohol, CloneCD and cdrdao descriptors,
// CHD) and the compressed files that hold a whole image (gzip, xz). Each is recognised by its content,
// never by its name, and yields the data tracks on which the ISO 9660 volume may be read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/image_medium.h"

namespace quillmar {

// One data track of a container.
struct TContainerTrack {
  // The file that holds the track's frames: a path as the container names it (relative to the container's
  // folder, or absolute), or empty when the frames lie in the container's own medium.
  std::string File;
  TTrackPlace Place;
  int Session = 1;
};

// The plain file at path as a medium, read with pread. Fails with EFileOpenError(displayName) when it
// can't be opened or is not a regular file or block device.
std::unique_ptr<TImageMedium> OpenFileMedium(const std::string& path, const std::string& displayName);

// The bytes as a medium held in memory (for small images and fuzzing).
std::unique_ptr<TImageMedium> MakeMemoryMedium(std::string bytes);

// The open file fd, of size bytes, as a medium read with pread; the medium owns fd and closes it.
std::unique_ptr<TImageMedium> AdoptFileMedium(int fd, std::int64_t size);

}  // namespace quillmar
