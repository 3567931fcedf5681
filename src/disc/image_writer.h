// Disc images written in code: an ISO 9660 image of a few files at its root, and the same sectors as the
// BIN/CUE pair of a raw Mode 2 / XA Form 1 data track.
#pragma once

#include <string>
#include <vector>

namespace quillmar {

struct TImageFile {
  std::string Name;  // an ISO 9660 name: upper-case letters, digits and "_", one ".", e.g. "ALL.DAT"
  std::string Bytes;
};

// The image, of 2048-byte sectors, holding files at its root (named with the version suffix ";1"), under
// the volume identifier volumeId (upper-case letters, digits and "_", at most 32). Fails with
// std::invalid_argument when the names do not fit in one directory sector.
std::string MakeIsoImage(const std::vector<TImageFile>& files, const std::string& volumeId);

// The sectors of an image of 2048-byte sectors as raw 2352-byte Mode 2 / XA Form 1 frames: sync, header,
// sub-header, the data, and error codes left zero (our reader and mounting tools do not check them).
std::string MakeRawMode2Track(const std::string& isoImage);

// The cue sheet of a BIN/CUE pair whose one data track is binName.
std::string MakeCueSheet(const std::string& binName);

}  // namespace quillmar
