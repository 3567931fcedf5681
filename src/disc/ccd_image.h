// CloneCD images: a descriptor (.ccd, an INI text) of the disc's table of contents, the raw frames of every
// sector from the first in an image file beside it with its name (.img), and their subchannel apart (.sub).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "disc/image_container.h"

namespace quillmar {

// True when text begins (after blanks and a byte order mark) with the section [CloneCD].
bool LooksLikeCcd(std::string_view text);

// The data tracks of the descriptor at containerPath (its medium given), in disc order with their sessions
// from its [Entry] sections: each in the image file with the descriptor's name and .img, at its start
// sector's raw 2352-byte frame (MatchRawFrames finds 2448-byte frames, with the subchannel interleaved,
// on the image file), Mode 1 or Mode 2 as its [TRACK] section gives. Fails with EImageUnreadable for
// scrambled data tracks, a data track without a [TRACK] mode, or a damaged descriptor.
std::vector<TContainerTrack> ReadCcdTracks(TImageMedium& container, const std::string& containerPath);

}  // namespace quillmar
