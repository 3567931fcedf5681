/*
 * Works out the spacing of raw frames by looking for sync patterns at fixed strides. The layout of
 * a whole image and the check of one track's place both go through SyncedFrames, which steps
 * HasFrameSync over consecutive frames, so bytes too short for the frames asked for count as no
 * match.
 */
#include "disc/raw_sectors.h"

#include <array>
#include <cstring>
#include <vector>

#include "disc/descriptor_bytes.h"

namespace quillmar {

namespace {

constexpr std::array<std::uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kModeByte = 15;  // after the sync pattern and the address
constexpr std::size_t kDescriptorFrame = 16;
constexpr int kSubchannelFrameBytes = 2448;

bool SyncedFrames(const std::uint8_t* bytes, std::size_t count, std::size_t frameBytes, int frames) {
  for (int f = 0; f < frames; ++f) {
    if (!HasFrameSync(bytes, count, f * frameBytes)) return false;
  }
  return true;
}

}  // namespace

// The order of the tests matters: both values are unsigned, so count - at would wrap round if at
// lay past the end.
bool HasFrameSync(const std::uint8_t* bytes, std::size_t count, std::size_t at) {
  return at <= count && count - at >= kSyncPattern.size() &&
         std::memcmp(bytes + at, kSyncPattern.data(), kSyncPattern.size()) == 0;
}

std::optional<TSectorLayout> RawFrameLayout(const std::uint8_t* bytes, std::size_t count) {
  for (const int frameBytes : {2352, kSubchannelFrameBytes}) {
    if (!SyncedFrames(bytes, count, static_cast<std::size_t>(frameBytes), 3)) continue;
    std::size_t header = kDescriptorFrame * frameBytes;
    // Frame 0 can stand in because the three syncs just found prove that its byte 15 is there.
    if (!HasFrameSync(bytes, count, header) || header + kModeByte >= count) header = 0;
    switch (bytes[header + kModeByte]) {
      case 1:
        return TSectorLayout{frameBytes, 16};
      case 2:
        return TSectorLayout{frameBytes, 24};
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

TTrackPlace MatchRawFrames(TImageMedium& file, const TTrackPlace& place) {
  if (place.Layout.FrameBytes != 2352 || place.Start % 2352 != 0) return place;
  const std::vector<std::uint8_t> raw = ReadMediumBytes(file, place.Start, 3 * 2352);
  if (SyncedFrames(raw.data(), raw.size(), 2352, 2)) return place;
  TTrackPlace moved = place;
  // The frame number stays and the stride changes: 352800 is frame 150 at 2352 bytes, so it
  // becomes 150 * 2448 = 367200.
  moved.Start = place.Start / 2352 * kSubchannelFrameBytes;
  moved.Layout.FrameBytes = kSubchannelFrameBytes;
  const std::vector<std::uint8_t> withSubchannel = ReadMediumBytes(file, moved.Start, 3 * kSubchannelFrameBytes);
  return SyncedFrames(withSubchannel.data(), withSubchannel.size(), kSubchannelFrameBytes, 2) ? moved : place;
}

}  // namespace quillmar
