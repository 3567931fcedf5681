// The data track named by a cue sheet: which file holds it and where in that file it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar {

struct TCueDataTrack {
  std::string File;             // as the sheet names it, relative to the sheet's folder
  std::int64_t StartFrame = 0;  // the track's INDEX 01 within that file, in frames
  int FrameBytes = 2352;        // from the track's mode: 2048, 2336 or 2352
};

// True when text begins (after blanks and a byte order mark) with a cue sheet's command.
bool LooksLikeCueSheet(std::string_view text);

// The first track of the sheet, when it is a data track; none when the sheet names no file before its first
// track, or the first track is audio or of an unknown mode.
std::optional<TCueDataTrack> FirstDataTrack(std::string_view text);

}  // namespace quillmar
