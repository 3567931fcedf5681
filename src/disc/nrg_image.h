// Nero images (.nrg): the disc's frames, then a chain of chunks that describes its tracks, found through
// the footer at the file's end ("NERO" with a 32-bit offset, or "NER5" with a 64-bit one).
#pragma once

#include <vector>

#include "disc/image_container.h"

namespace quillmar {

// True when the medium ends in a Nero footer whose chunk offset lies inside it.
bool LooksLikeNrg(TImageMedium& medium);

// The data tracks of the Nero image in disc order, each on the image itself (File empty) from its index 1
// (a pregap stored before it is passed over), with its session (from the SINF chunks, else one session per
// track table). Disc-at-once (DAOI, DAOX) and track-at-once (ETNF, ETN2) tables are read. Fails with
// EImageUnreadable for a damaged chunk chain, no track table, or a track mode that is not read.
std::vector<TContainerTrack> ReadNrgTracks(TImageMedium& container);

}  // namespace quillmar
