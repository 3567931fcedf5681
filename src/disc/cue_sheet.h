// Cue sheets: the data tracks they name, each in the file that holds it and with its session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disc/image_container.h"
#include "disc/track_file.h"

namespace quillmar {

// True when text begins (after blanks and a byte order mark) with a cue sheet's command.
bool LooksLikeCueSheet(std::string_view text);

// The data tracks of the sheet in disc order, each in the file its FILE line names ("\" read as "/"),
// starting at its INDEX 01 (a pregap stored before it, from INDEX 00, is passed over), with the session of
// the REM SESSION line before it (1 without one); audio tracks are left out, and a byte order mark is
// skipped. Fails with EImageUnreadable for a track of a mode that is not read, a data track in a file that
// is not BINARY, an index that is no time, and tracks out of order.
std::vector<TContainerTrack> ReadCueTracks(std::string_view text);
// The same for the sheet that is the medium's whole text.
std::vector<TContainerTrack> ReadCueTracks(TImageMedium& container);

}  // namespace quillmar
