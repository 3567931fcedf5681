// Raw CD frames recognised by the sync pattern that begins each: 2352 bytes, or 2448 when the 96 bytes of
// a frame's subchannel follow it, as some rippers store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "disc/image_medium.h"

namespace quillmar {

// True when the 12-byte sync pattern of a raw frame lies at at (inside count bytes).
bool HasFrameSync(const std::uint8_t* bytes, std::size_t count, std::size_t at);

// The layout of the raw frames that begin at bytes (count of them, from an image's start): frames of 2352
// or of 2448 bytes when the sync pattern begins the first three of them; their data after the header
// (Mode 1) or after the sub-header (Mode 2 / XA Form 1), as the header of frame 16 (the volume descriptor)
// gives, or of frame 0 when the bytes end before it. None for other bytes, or a mode other than 1 or 2.
std::optional<TSectorLayout> RawFrameLayout(const std::uint8_t* bytes, std::size_t count);

// The data track at place, whose frames a descriptor gives as raw 2352-byte frames, on the file that
// holds them: when the file holds 2448-byte frames there instead (subchannel interleaved), the place of the
// same sectors in them; else place as it is.
TTrackPlace MatchRawFrames(TImageMedium& file, const TTrackPlace& place);

}  // namespace quillmar
