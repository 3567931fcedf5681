// CHD (version 5) images of CDs, as archivists keep disc sets: the disc's frames in hunks, each coded by one
// of the header's codecs (cdzl, cdlz, cdfl), a copy of an earlier hunk or stored as it is, and the track
// list in the metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disc/image_container.h"

namespace quillmar {

// The bytes of a CD frame as a CHD stores it: 2352 of sector and 96 of subchannel.
inline constexpr int kChdFrameBytes = 2448;

// How many bytes of decoded hunks a CHD's frames keep at most, whatever the image's size.
inline constexpr std::size_t kChdCacheBytes = 2 * 1024 * 1024;

// True when the bytes begin with a CHD's mark ("MComprHD"), of whatever version.
bool LooksLikeChd(const std::uint8_t* bytes, std::size_t count);
bool LooksLikeChd(TImageMedium& medium);

struct TChdImage {
  // The disc's frames as the CHD holds them (each track padded to a multiple of 4 frames), decoded a hunk
  // at a time; reading fails with EImageUnreadable for a hunk that is damaged. Readers on several threads
  // may read it at once: they decode different hunks side by side and share its cache.
  std::unique_ptr<TImageMedium> Frames;
  // Every data track in disc order, placed on Frames (File empty, session 1).
  std::vector<TContainerTrack> Tracks;
};

// Opens the CHD in file: its header, hunk map and track list. Fails with EImageUnreadable (a CHD of
// another version, not of a CD, needing its parent, coded by a codec that is not read, cut short or
// damaged), and with EInOutError when file can't be read.
TChdImage OpenChd(std::unique_ptr<TImageMedium> file);

}  // namespace quillmar
