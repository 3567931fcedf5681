// CHD images written in code, for tests and fuzzing seeds where chdman is not at hand: the frames of one CD
// track in hunks coded with cdzl, stored as they are when no smaller, or copied from an earlier equal hunk,
// under a Huffman-coded map.
#pragma once

#include <string>

namespace quillmar {

// A CHD (version 5) of frames (2448 bytes each: 2352 of sector, 96 of subchannel; a whole number of them) as
// one track of trackType ("MODE1_RAW", "MODE1", "AUDIO", ...), in hunks of 8 frames. Fails with
// std::invalid_argument when frames is no whole number of frames.
std::string MakeChdImage(const std::string& frames, const std::string& trackType);

}  // namespace quillmar
