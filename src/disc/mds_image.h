// Alcohol images: a descriptor (.mds) of the disc's sessions and tracks, and the frames in an image file
// beside it (.mdf) that the descriptor names.
#pragma once

#include <string>
#include <vector>

#include "disc/image_container.h"

namespace quillmar {

// True when the medium begins with the descriptor's signature "MEDIA DESCRIPTOR".
bool LooksLikeMds(TImageMedium& medium);

// The data tracks of the descriptor at containerPath (its medium given), in disc order with their
// sessions: each in the image file the descriptor names ("*.mdf" is the descriptor's own name with .mdf),
// from the track's start offset, with frames of 2048, 2336 or 2352 bytes, or 2448 with the subchannel
// after each. Fails with EImageUnreadable for a descriptor version other than 1, a damaged descriptor, a
// track split into several files, or a mode or sector size that is not read.
std::vector<TContainerTrack> ReadMdsTracks(TImageMedium& container, const std::string& containerPath);

}  // namespace quillmar
