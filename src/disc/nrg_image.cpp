#include "disc/nrg_image.h"

#include <array>
#include <optional>
#include <string>

#include "disc/descriptor_bytes.h"
#include "disc/raw_sectors.h"

namespace quillmar {

namespace {

// No Nero chunk chain is near this long: a few hundred bytes a track.
constexpr std::int64_t kMaxChainBytes = 16 << 20;
const std::string kDamaged = "the Nero image's chunk table is damaged";
constexpr std::size_t kMaxTracks = 99;  // a disc's track numbers run from 1 to 99

struct TNeroMode {
  int Code;
  int SectorBytes;
  int DataStart;  // -1: audio
};

// The track modes of both tables, with the sector size that each stores.
constexpr std::array<TNeroMode, 10> kModes = {{{0x00, 2048, 0},
                                               {0x02, 2048, 0},
                                               {0x03, 2336, 8},
                                               {0x05, 2352, 16},
                                               {0x06, 2352, 24},
                                               {0x06, 2336, 8},
                                               {0x07, 2352, -1},
                                               {0x0F, 2448, 16},
                                               {0x10, 2448, -1},
                                               {0x11, 2448, 24}}};

// The mode of the code with that sector size, or (sectorBytes 0, from a track-at-once table) the first.
std::optional<TNeroMode> ModeOf(std::uint32_t code, int sectorBytes) {
  for (const TNeroMode& mode : kModes) {
    if (static_cast<std::uint32_t>(mode.Code) == code && (sectorBytes == 0 || mode.SectorBytes == sectorBytes)) {
      return mode;
    }
  }
  return std::nullopt;
}

struct TFooter {
  std::int64_t ChainStart = 0;
  std::int64_t ChainEnd = 0;
};

std::optional<TFooter> FindFooter(TImageMedium& medium) {
  const std::int64_t size = medium.Size();
  if (size < 12) return std::nullopt;
  const std::vector<std::uint8_t> tail = ReadMediumBytes(medium, size - 12, 12);
  if (tail.size() != 12) return std::nullopt;
  const TDescriptorBytes bytes(tail, kDamaged);
  if (bytes.Text(0, 4) == "NER5") {
    const std::uint64_t start = bytes.Be64(4);
    if (start < static_cast<std::uint64_t>(size - 12)) return TFooter{static_cast<std::int64_t>(start), size - 12};
  }
  if (bytes.Text(4, 4) == "NERO") {
    const std::uint32_t start = bytes.Be32(8);
    if (start < static_cast<std::uint64_t>(size - 8)) return TFooter{start, size - 8};
  }
  return std::nullopt;
}

struct TNeroTrack {
  std::int64_t Start = 0;
  std::int64_t Bytes = 0;
  std::uint32_t Mode = 0;
  int SectorBytes = 0;  // 0: from the mode
  int Table = 0;        // which track table holds it, from 1
};

}  // namespace

bool LooksLikeNrg(TImageMedium& medium) {
  return FindFooter(medium).has_value();
}

std::vector<TContainerTrack> ReadNrgTracks(TImageMedium& container) {
  const std::optional<TFooter> footer = FindFooter(container);
  if (!footer) throw EImageUnreadable("the Nero image has no footer");
  const std::int64_t chainBytes = footer->ChainEnd - footer->ChainStart;
  if (chainBytes > kMaxChainBytes) throw EImageUnreadable(kDamaged);
  const TDescriptorBytes chain(
      ReadMediumBytes(container, footer->ChainStart, static_cast<std::size_t>(chainBytes)), kDamaged);

  std::vector<TNeroTrack> tracks;
  std::vector<std::uint32_t> sessionTracks;  // from the SINF chunks, in order
  int tables = 0;
  std::size_t at = 0;
  while (at + 8 <= chain.Size()) {
    const std::string_view id = chain.Text(at, 4);
    const std::uint32_t length = chain.Be32(at + 4);
    const std::size_t body = at + 8;
    chain.Need(body, length);
    if (id == "END!") break;
    if (id == "DAOI" || id == "DAOX") {
      // A header of 22 bytes (the length again, the catalogue number, the kind of table, the first and last
      // track), then one entry a track: ISRC, sector size, mode, and the byte offsets of its index 0, its
      // index 1 and its end, 32-bit in DAOI and 64-bit in DAOX.
      const bool wide = id == "DAOX";
      const std::size_t entryBytes = wide ? 42 : 30;
      if (length < 22 || (length - 22) % entryBytes != 0) throw EImageUnreadable(kDamaged);
      ++tables;
      for (std::size_t e = body + 22; e < body + length; e += entryBytes) {
        const auto offset = [&](int field) {
          const std::size_t where = e + 18 + field * (wide ? 8 : 4);
          return wide ? chain.Be64(where) : std::uint64_t{chain.Be32(where)};
        };
        const std::uint64_t index1 = offset(1);
        const std::uint64_t end = offset(2);
        if (offset(0) > index1 || index1 > end || end > static_cast<std::uint64_t>(footer->ChainStart)) {
          throw EImageUnreadable(kDamaged);
        }
        tracks.push_back(TNeroTrack{static_cast<std::int64_t>(index1), static_cast<std::int64_t>(end - index1),
                                    chain.U8(e + 14), chain.Be16(e + 12), tables});
      }
    } else if (id == "ETNF" || id == "ETN2") {
      // One entry a track: its byte offset and length (32-bit in ETNF, 64-bit in ETN2), its mode, its
      // start on the disc.
      const bool wide = id == "ETN2";
      const std::size_t entryBytes = wide ? 32 : 20;
      if (length % entryBytes != 0) throw EImageUnreadable(kDamaged);
      ++tables;
      for (std::size_t e = body; e < body + length; e += entryBytes) {
        const std::uint64_t start = wide ? chain.Be64(e) : chain.Be32(e);
        const std::uint64_t bytes = wide ? chain.Be64(e + 8) : chain.Be32(e + 4);
        const std::uint32_t mode = chain.Be32(e + (wide ? 16 : 8));
        if (start > static_cast<std::uint64_t>(footer->ChainStart) ||
            bytes > static_cast<std::uint64_t>(footer->ChainStart) - start) {
          throw EImageUnreadable(kDamaged);
        }
        tracks.push_back(TNeroTrack{static_cast<std::int64_t>(start), static_cast<std::int64_t>(bytes),
                                    mode, 0, tables});
      }
    } else if (id == "SINF") {
      sessionTracks.push_back(chain.Be32(body));
    }
    at = body + length;
  }
  if (tracks.size() > kMaxTracks) throw EImageUnreadable(kDamaged);
  if (tables == 0) throw EImageUnreadable("the Nero image has no track table (DAOI, DAOX, ETNF or ETN2 chunk)");

  std::vector<TContainerTrack> data;
  std::size_t sessionIndex = 0;
  std::uint64_t sessionEnd = sessionTracks.empty() ? 0 : sessionTracks[0];
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const TNeroTrack& track = tracks[t];
    int session = track.Table;
    if (!sessionTracks.empty()) {
      while (t >= sessionEnd && sessionIndex + 1 < sessionTracks.size()) sessionEnd += sessionTracks[++sessionIndex];
      session = static_cast<int>(sessionIndex) + 1;
    }
    const std::string name = "the Nero track " + std::to_string(t + 1);
    std::optional<TNeroMode> mode = ModeOf(track.Mode, track.SectorBytes);
    if (!mode && track.SectorBytes != 0 && ModeOf(track.Mode, 0)) {
      throw EImageUnreadable(name + " has the mode " + HexNumber(track.Mode) + " with " +
                             std::to_string(track.SectorBytes) + "-byte sectors, which is not read");
    }
    if (!mode) throw EImageUnreadable(name + " has the mode " + HexNumber(track.Mode) + ", which is not read");
    if (track.SectorBytes == 0 && track.Mode == 0x06) {
      // A track-at-once table gives raw Mode 2 without its sector size: frames without the sync pattern
      // are 2336 bytes, from the sub-header on.
      const std::vector<std::uint8_t> head = ReadMediumBytes(container, track.Start, 12);
      if (!HasFrameSync(head.data(), head.size(), 0)) mode = ModeOf(0x06, 2336);
    }
    if (mode->DataStart < 0) continue;
    if (track.Bytes % mode->SectorBytes != 0) {
      throw EImageUnreadable(name + " is not a whole number of " + std::to_string(mode->SectorBytes) +
                             "-byte sectors");
    }
    TContainerTrack found;
    found.Session = session;
    found.Place.Start = track.Start;
    found.Place.Layout = TSectorLayout{mode->SectorBytes, mode->DataStart};
    found.Place.Sectors = track.Bytes / mode->SectorBytes;
    data.push_back(found);
  }
  return data;
}

}  // namespace quillmar
