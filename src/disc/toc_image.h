// cdrdao's table of contents (.toc): a text that gives each track's mode and the files (or zeros) its
// sectors come from.
#pragma once

#include <string_view>
#include <vector>

#include "disc/image_container.h"

namespace quillmar {

// True when text begins, after blanks and // comments, with a statement that opens a toc file (CD_DA,
// CD_ROM, CD_ROM_XA, CATALOG, CD_TEXT or TRACK).
bool LooksLikeToc(std::string_view text);

// The data tracks of the toc, in disc order (one session: a toc describes one), each in the file that its
// DATAFILE or FILE statement names, from the track's start (after a pregap stored before a START). Modes
// MODE1, MODE1_RAW, MODE2, MODE2_FORM1, MODE2_FORM_MIX and MODE2_RAW are read, with RW or RW_RAW
// subchannel after each frame too; MODE2_FORM2 tracks hold no volume and are left out like audio.
// Fails with EImageUnreadable for another mode, a track's data from several files, or a start in zeros.
std::vector<TContainerTrack> ReadTocTracks(std::string_view text);
// The same for the toc that is the medium's whole text.
std::vector<TContainerTrack> ReadTocTracks(TImageMedium& container);

}  // namespace quillmar
