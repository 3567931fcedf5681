/*
 * Turns an Alcohol descriptor into the list of data tracks that a disc reader can open. The whole
 * descriptor is read into memory once, and everything after that follows offsets inside it: header
 * to session blocks, session to its track blocks, track to a footer that leads to the image file's
 * name. The sector size and mode of a track together decide where its 2048 data bytes lie. Audio
 * and Form 2 tracks are passed over, while a data track that can't be read fails the whole image.
 */
#include "disc/mds_image.h"

#include <optional>

#include "disc/descriptor_bytes.h"
#include "disc/track_file.h"

namespace quillmar {

namespace {

constexpr std::string_view kSignature = "MEDIA DESCRIPTOR";
// A descriptor holds a few hundred bytes a track, and a DVD's disc structures of 4 KiB a layer.
constexpr std::int64_t kMaxDescriptorBytes = 16 << 20;
const std::string kDamaged = "the Alcohol descriptor is damaged";
constexpr std::size_t kSessionBlockBytes = 24;
constexpr std::size_t kTrackBlockBytes = 80;
constexpr std::uint8_t kSubchannelInterleaved = 0x08;
constexpr int kMaxSessions = 99;  // as a disc's track numbers, its sessions run from 1 to 99

enum class Mode { Audio, Mode1, Mode2, Mode2Form1, Mode2Form2, Unknown };

// The low half of the mode byte is what counts; the high half varies between the program's versions.
Mode ModeOf(std::uint8_t code) {
  // Three bits are kept, so 0xAA gives 2, Mode 1, and 0xA9 gives 1, audio; of the eight values
  // just 6 is unknown.
  switch (code & 0x07) {
    case 0x01:
      return Mode::Audio;
    case 0x02:
      return Mode::Mode1;
    case 0x00:
    case 0x03:
    case 0x07:
      return Mode::Mode2;
    case 0x04:
      return Mode::Mode2Form1;
    case 0x05:
      return Mode::Mode2Form2;
    default:
      return Mode::Unknown;
  }
}

// Where a data track's 2048 bytes lie in its frames of frameBytes (without the subchannel).
std::optional<int> DataStart(Mode mode, int frameBytes) {
  // Refused before the sizes are looked at, since the 2336 and 2352 cases would otherwise give an
  // unknown mode the Mode 2 offsets.
  if (mode == Mode::Unknown) return std::nullopt;
  switch (frameBytes) {
    case 2048:
      return mode == Mode::Mode1 || mode == Mode::Mode2Form1 ? std::optional<int>(0) : std::nullopt;
    // Such frames lack the 12 sync and 4 header bytes and begin with Mode 2's 8-byte subheader,
    // which Mode 1 does not have.
    case 2336:
      return mode == Mode::Mode1 ? std::nullopt : std::optional<int>(8);
    // A raw frame has 12 sync and 4 header bytes before Mode 1 data, 16 in all; Mode 2 adds the
    // 8-byte subheader, 24.
    case 2352:
      return mode == Mode::Mode1 ? 16 : 24;
    default:
      return std::nullopt;
  }
}

// The file name at at: UTF-16 (little-endian) when wide, else bytes, up to a zero.
std::string FileName(const TDescriptorBytes& mds, std::size_t at, bool wide) {
  std::string name;
  if (!wide) {
    for (std::size_t i = at;; ++i) {
      const std::uint8_t c = mds.U8(i);
      if (c == 0) break;
      name += static_cast<char>(c);
    }
    return name;
  }
  for (std::size_t i = at;; i += 2) {
    std::uint32_t c = mds.Le16(i);
    if (c == 0) break;
    // A high surrogate needs the low one after it: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // U+1F600. The extra step of 2 keeps the low half from being taken for a character of its own.
    if (c >= 0xD800 && c < 0xDC00) {
      const std::uint32_t low = mds.Le16(i + 2);
      if (low < 0xDC00 || low >= 0xE000) mds.Damaged();
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c < 0xE000) {
      mds.Damaged();
    }
    // The name is built as UTF-8, one to four bytes a character: U+00E9 becomes C3 A9.
    if (c < 0x80) {
      name += static_cast<char>(c);
    } else if (c < 0x800) {
      name += static_cast<char>(0xC0 | c >> 6);
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      name += static_cast<char>(0xE0 | c >> 12);
      name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      name += static_cast<char>(0xF0 | c >> 18);
      name += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      name += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return name;
}

}  // namespace

bool LooksLikeMds(TImageMedium& medium) {
  // The comparison includes the length, so a medium shorter than the signature is simply no match.
  const std::vector<std::uint8_t> head = ReadMediumBytes(medium, 0, kSignature.size());
  return std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) == kSignature;
}

std::vector<TContainerTrack> ReadMdsTracks(TImageMedium& container, const std::string& containerPath) {
  // Checked before the read, so that a huge file is not brought into memory.
  if (container.Size() > kMaxDescriptorBytes) throw EImageUnreadable(kDamaged);
  const TDescriptorBytes mds(ReadMediumBytes(container, 0, static_cast<std::size_t>(container.Size())), kDamaged);
  if (mds.Size() < 88 || mds.Text(0, kSignature.size()) != kSignature) throw EImageUnreadable(kDamaged);
  const int version = mds.U8(16);
  if (version != 1) {
    throw EImageUnreadable("the Alcohol descriptor is of version " + std::to_string(version) +
                           ", which is not read");
  }
  const int sessions = mds.Le16(20);
  if (sessions > kMaxSessions) mds.Damaged();
  const std::size_t sessionBlocks = mds.Le32(80);

  std::vector<TContainerTrack> data;
  for (int s = 0; s < sessions; ++s) {
    const std::size_t session = sessionBlocks + s * kSessionBlockBytes;
    mds.Need(session, kSessionBlockBytes);
    // The number comes from the block, not from the loop's count, and is what the tracks found
    // below carry.
    const int sessionNumber = mds.Le16(session + 8);
    if (sessionNumber < 1 || sessionNumber > kMaxSessions) mds.Damaged();
    const int blocks = mds.U8(session + 10);
    const std::size_t trackBlocks = mds.Le32(session + 20);
    for (int b = 0; b < blocks; ++b) {
      const std::size_t block = trackBlocks + b * kTrackBlockBytes;
      mds.Need(block, kTrackBlockBytes);
      const int point = mds.U8(block + 4);
      if (point < 1 || point > 99) continue;  // the lead-in's entries (first and last track, lead-out)
      const std::string name = "the Alcohol track " + std::to_string(point);
      const std::uint8_t modeCode = mds.U8(block);
      const Mode mode = ModeOf(modeCode);
      // Form 2 sectors carry no error correction and so no volume (a video disc's later tracks).
      if (mode == Mode::Audio || mode == Mode::Mode2Form2) continue;
      // Audio and Form 2 tracks are already skipped here, so an odd subchannel or sector size on
      // one of them does not fail the image.
      const bool subchannel = mds.U8(block + 1) == kSubchannelInterleaved;
      if (mds.U8(block + 1) != 0 && !subchannel) {
        throw EImageUnreadable(name + " has the subchannel kind " + HexNumber(mds.U8(block + 1)) +
                               ", which is not read");
      }
      const int sectorBytes = mds.Le16(block + 16);
      // The stored size includes the 96 subchannel bytes: 2448 leaves a 2352-byte frame.
      // Interleaved subchannel is accepted with that frame size alone.
      const int frameBytes = sectorBytes - (subchannel ? 96 : 0);
      const std::optional<int> dataStart = DataStart(mode, frameBytes);
      if (!dataStart || (subchannel && frameBytes != 2352)) {
        throw EImageUnreadable(name + " has " + std::to_string(sectorBytes) + "-byte sectors in the mode " +
                               HexNumber(modeCode) + ", which is not read");
      }
      const std::uint32_t files = mds.Le32(block + 48);
      const std::size_t footer = mds.Le32(block + 52);
      if (files != 1 || footer == 0) {
        throw EImageUnreadable(name + " is held in " + std::to_string(files) + " files, which is not read");
      }
      // The footer holds the name's offset, then a word that is not zero when the name is UTF-16.
      std::string file = FileName(mds, mds.Le32(footer), mds.Le32(footer + 4) != 0);
      // Dropping the star leaves the extension with its dot, ".mdf", to go with the descriptor's
      // own path.
      if (file.size() > 2 && file.substr(0, 2) == "*.") file = SiblingFileName(containerPath, file.substr(1));
      if (file.empty()) mds.Damaged();
      const std::size_t extra = mds.Le32(block + 12);

      TContainerTrack found;
      found.File = file;
      found.Session = sessionNumber;
      found.Place.Start = static_cast<std::int64_t>(mds.Le64(block + 40));
      // The layout takes the full stored size, since that is the step from frame to frame: with
      // 2448 bytes in Mode 1, sector 16 has its data at Start + 39168 + 16.
      found.Place.Layout = TSectorLayout{sectorBytes, *dataStart};
      // Without an extra block the length is unknown, and -1 makes ReadTrackSector stop at the
      // medium's end alone.
      found.Place.Sectors = extra != 0 ? std::int64_t{mds.Le32(extra + 4)} : -1;
      // An offset with its top bit set has turned negative in the signed field.
      if (found.Place.Start < 0) mds.Damaged();
      data.push_back(found);
    }
  }
  return data;
}

}  // namespace quillmar
