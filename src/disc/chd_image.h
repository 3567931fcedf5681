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

// The disc's frames as a CHD holds them (each track padded to a multiple of 4 frames), decoded a hunk at a
// time into a cache of bounded size; reading fails with EImageUnreadable for a hunk that is damaged. Readers
// on several threads may read them at once: they decode different hunks side by side and share the cache.
class TChdFrames : public TImageMedium {
 public:
  using THunk = std::shared_ptr<const std::vector<std::uint8_t>>;
  // The decoded bytes of the hunk that holds position (inside the frames) and where that hunk begins; they
  // stay the caller's as long as it holds them. Fails as a read does.
  virtual THunk HunkAt(std::int64_t position, std::int64_t& start) = 0;
};

// One reader's view of a CHD's frames, for one thread at a time: it keeps the hunk it read last, so that its
// reads inside that hunk neither wait for the other readers nor look the hunk up again.
class TChdFramesReader final : public TImageMedium {
 public:
  explicit TChdFramesReader(std::shared_ptr<TChdFrames> frames);
  std::int64_t Size() const override;
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override;

 private:
  std::shared_ptr<TChdFrames> Frames_;
  TChdFrames::THunk Hunk_;
  std::int64_t HunkStart_ = 0;
};

struct TChdImage {
  std::unique_ptr<TChdFrames> Frames;
  // Every data track in disc order, placed on Frames (File empty, session 1).
  std::vector<TContainerTrack> Tracks;
};

// Opens the CHD in file: its header, hunk map and track list. Fails with EImageUnreadable (a CHD of
// another version, not of a CD, needing its parent, coded by a codec that is not read, cut short or
// damaged), and with EInOutError when file can't be read.
TChdImage OpenChd(std::unique_ptr<TImageMedium> file);

}  // namespace quillmar
