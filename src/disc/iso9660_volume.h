// The ISO 9660 volume on a data track, read from the track's frames on any medium: the primary descriptor,
// the volume identifier, and the extents of the archive at the volume's root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/image_medium.h"

namespace quillmar {

inline constexpr std::int64_t kSectorDataBytes = 2048;

// One piece of a file: Bytes of data from the start of a sector counted from the track's first sector (it
// may lie before the track, or past its end, on a damaged volume).
struct TArchiveExtent {
  std::int64_t Sector = 0;
  std::int64_t Bytes = 0;
};

// Reads the 2048 data bytes of a sector of the track (counted from its first frame) into buffer; false when
// the track or the medium ends before the sector is whole.
bool ReadTrackSector(TImageMedium& medium, const TTrackPlace& place, std::int64_t sector, std::uint8_t* buffer);

// True when sector 16 of the track holds a volume descriptor ("CD001", version 1).
bool HoldsIsoVolume(TImageMedium& medium, const TTrackPlace& place);

// The volume identifier of the track's primary descriptor, trailing blanks removed; none without one.
std::optional<std::string> IsoVolumeId(TImageMedium& medium, const TTrackPlace& place);

// The extents of the archive at the volume's root, in order (a file of several extents is read whole), its
// name matched without regard to case and version suffix; of several spellings the first in byte order.
// Reads the descriptors, the root directory and, when the root holds no archive, the folders below it to
// name the one that does. Fails with EImageUnreadable and the reason: no primary descriptor, a root
// directory that is damaged, larger than a root can be or outside the track, an archive stored interleaved,
// "ALL.DAT is not at the root (found: DATA/ALL.DAT)", or no archive on the volume.
std::vector<TArchiveExtent> FindArchiveOnVolume(TImageMedium& medium, const TTrackPlace& place);

}  // namespace quillmar
