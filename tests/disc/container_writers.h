// Disc image containers written from their formats' descriptions (Nero, Alcohol, CloneCD), the raw frames
// of their tracks, a medium over bytes in memory, and the data read back through a track's place: what the
// container readers' tests and fuzz target check the readers against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disc/image_container.h"

namespace quillmar::testing {

// The bytes as a medium.
class TStringMedium final : public TImageMedium {
 public:
  explicit TStringMedium(std::string bytes) : Bytes_(std::move(bytes)) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes_.size()); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    if (position >= Size()) return 0;
    const std::size_t n = std::min(count, Bytes_.size() - static_cast<std::size_t>(position));
    std::memcpy(buffer, Bytes_.data() + position, n);
    return n;
  }

 private:
  std::string Bytes_;
};

enum class Frame { Plain, Mode1, Mode2Form1, Mode2Bare };

// The 2048-byte sectors as frames: plain, raw Mode 1 or Mode 2 / XA Form 1 (sync, the address of the disc
// from firstSector, mode, sub-header), or Mode 2 without sync and header; with subchannel, 96 bytes after
// each raw frame. Error codes are left zero.
inline std::string MakeFrames(const std::string& sectors, Frame form, std::int64_t firstSector = 0,
                              bool subchannel = false) {
  std::string out;
  const auto bcd = [](std::int64_t v) { return static_cast<char>((v / 10) << 4 | v % 10); };
  for (std::size_t at = 0, s = 0; at < sectors.size(); at += 2048, ++s) {
    std::string frame;
    if (form == Frame::Mode1 || form == Frame::Mode2Form1) {
      const std::int64_t address = firstSector + static_cast<std::int64_t>(s) + 150;
      frame += std::string("\x00", 1) + std::string(10, '\xFF') + std::string("\x00", 1);
      frame += {bcd(address / 75 / 60), bcd(address / 75 % 60), bcd(address % 75),
                form == Frame::Mode1 ? '\x01' : '\x02'};
    }
    if (form == Frame::Mode2Form1 || form == Frame::Mode2Bare) frame += std::string("\x00\x00\x08\x00\x00\x00\x08\x00", 8);
    frame += sectors.substr(at, 2048);
    frame.resize(form == Frame::Plain ? 2048 : form == Frame::Mode2Bare ? 2336 : 2352, '\0');
    if (subchannel) frame += std::string(96, '\x5A');
    out += frame;
  }
  return out;
}

// The 2048 data bytes of each sector of the track at place on the file's bytes, as many sectors as it
// holds (or up to the file's end).
inline std::string ReadTrack(const std::string& file, const TTrackPlace& place) {
  std::string data;
  for (std::int64_t s = 0; place.Sectors < 0 || s < place.Sectors; ++s) {
    const std::int64_t at = place.Start + s * place.Layout.FrameBytes + place.Layout.DataStart;
    if (at + 2048 > static_cast<std::int64_t>(file.size())) break;
    data += file.substr(static_cast<std::size_t>(at), 2048);
  }
  return data;
}

inline std::string Be(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
  return out;
}

inline std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// One track of a Nero image: its frames, its mode code and sector size, the pregap frames stored before
// it (zeros), its session.
struct TNrgTrack {
  std::string Frames;
  int Mode = 0;
  int SectorBytes = 2048;
  std::int64_t PregapFrames = 0;
  int Session = 1;
};

// A Nero image: the tracks' pregaps and frames in order, then per session a cue-point chunk and a
// disc-at-once table (or a track-at-once table alone) and a session chunk, then the end chunk and the footer of
// the old ("NERO", 32-bit) or new ("NER5", 64-bit) kind.
inline std::string MakeNrg(const std::vector<TNrgTrack>& tracks, bool newFormat, bool discAtOnce) {
  std::string image;
  struct TPlaced {
    std::int64_t Index0, Index1, End;
  };
  std::vector<TPlaced> placed;
  for (const TNrgTrack& track : tracks) {
    const std::int64_t index0 = static_cast<std::int64_t>(image.size());
    image += std::string(static_cast<std::size_t>(track.PregapFrames * track.SectorBytes), '\0');
    const std::int64_t index1 = static_cast<std::int64_t>(image.size());
    image += track.Frames;
    placed.push_back({index0, index1, static_cast<std::int64_t>(image.size())});
  }
  const std::uint64_t chainStart = image.size();
  const auto chunk = [&](const std::string& id, const std::string& body) {
    image += id + Be(body.size(), 4) + body;
  };
  const int width = newFormat ? 8 : 4;
  int lba = 0;
  for (std::size_t t = 0; t < tracks.size();) {
    const int session = tracks[t].Session;
    std::size_t end = t;
    while (end < tracks.size() && tracks[end].Session == session) ++end;
    // The cue points of a disc-at-once session: the lead-in, each track's index 0 and 1, the lead-out;
    // as disc addresses (from -150) in CUEX, as minutes, seconds and frames in BCD in CUES.
    std::string cue;
    const auto point = [&](bool data, int track, int index, std::int64_t address) {
      cue += std::string(1, data ? '\x41' : '\x01') + static_cast<char>(track) + static_cast<char>(index) + '\0';
      if (newFormat) {
        cue += Be(static_cast<std::uint32_t>(address), 4);
      } else {
        const auto bcd = [](std::int64_t v) { return static_cast<char>((v / 10) << 4 | v % 10); };
        const std::int64_t msf = address + 150;
        cue += std::string(1, '\0') + bcd(msf / 75 / 60) + bcd(msf / 75 % 60) + bcd(msf % 75);
      }
    };
    std::string table;
    const bool firstData = tracks[t].Mode != 0x07 && tracks[t].Mode != 0x10;
    point(firstData, 0, 0, lba - 150);
    for (std::size_t i = t; i < end; ++i) {
      const TNrgTrack& track = tracks[i];
      const bool data = track.Mode != 0x07 && track.Mode != 0x10;
      const int number = static_cast<int>(i + 1) / 10 * 16 + static_cast<int>(i + 1) % 10;
      if (track.PregapFrames > 0) point(data, number, 0, lba - track.PregapFrames);
      point(data, number, 1, lba);
      if (discAtOnce) {
        table += std::string(12, '\0') + Be(track.SectorBytes, 2) + static_cast<char>(track.Mode) + '\0' + Be(0, 2) +
                 Be(placed[i].Index0, width) + Be(placed[i].Index1, width) + Be(placed[i].End, width);
      } else if (newFormat) {
        table += Be(placed[i].Index1, 8) + Be(placed[i].End - placed[i].Index1, 8) + Be(track.Mode, 4) +
                 Be(lba, 4) + Be(0, 4) + Be((placed[i].End - placed[i].Index1) / track.SectorBytes, 4);
      } else {
        table += Be(placed[i].Index1, 4) + Be(placed[i].End - placed[i].Index1, 4) + Be(track.Mode, 4) +
                 Be(lba, 4) + Be(0, 4);
      }
      lba += static_cast<int>((placed[i].End - placed[i].Index1) / track.SectorBytes);
    }
    point(firstData, 0xAA, 1, lba);
    if (discAtOnce) {
      chunk(newFormat ? "CUEX" : "CUES", cue);
      const std::string header = Le(22 + table.size(), 4) + std::string(14, '\0') + Be(0, 2) +
                                 static_cast<char>(t + 1) + static_cast<char>(end);
      chunk(newFormat ? "DAOX" : "DAOI", header + table);
    } else {
      chunk(newFormat ? "ETN2" : "ETNF", table);
    }
    chunk("SINF", Be(end - t, 4));
    t = end;
  }
  chunk("MTYP", Be(1, 4));
  chunk("END!", "");
  image += newFormat ? "NER5" + Be(chainStart, 8) : "NERO" + Be(chainStart, 4);
  return image;
}

// One track of an Alcohol descriptor: mode byte, sector size, subchannel kind, its start offset in the
// image file and sectors, its session.
struct TMdsTrack {
  int Mode = 0xAA;
  int SectorBytes = 2048;
  int Subchannel = 0;
  std::int64_t Start = 0;
  std::int64_t Sectors = 0;
  int Session = 1;
};

// An Alcohol descriptor of the tracks, all in the image file named fileName (UTF-16 when wide).
inline std::string MakeMds(const std::vector<TMdsTrack>& tracks, const std::string& fileName = "*.mdf",
                           bool wide = false, int version = 1) {
  std::vector<int> sessions;
  for (const TMdsTrack& track : tracks) {
    if (sessions.empty() || sessions.back() != track.Session) sessions.push_back(track.Session);
  }
  const std::size_t sessionBlocks = 88;
  const std::size_t trackBlocks = sessionBlocks + 24 * sessions.size();
  const std::size_t extraBlocks = trackBlocks + 80 * (tracks.size() + 3 * sessions.size());
  const std::size_t footer = extraBlocks + 8 * tracks.size();
  const std::size_t name = footer + 16;

  std::string mds = "MEDIA DESCRIPTOR";
  mds += static_cast<char>(version);
  mds += '\x05';
  mds += Le(0, 2) + Le(sessions.size(), 2);
  mds.resize(80, '\0');
  mds += Le(sessionBlocks, 4) + Le(0, 4);
  std::string blocks;
  std::size_t blockAt = trackBlocks;
  for (std::size_t s = 0, t = 0; s < sessions.size(); ++s) {
    std::size_t count = 0;
    while (t + count < tracks.size() && tracks[t + count].Session == sessions[s]) ++count;
    mds += Le(static_cast<std::uint32_t>(-150), 4) + Le(0, 4) + Le(sessions[s], 2) + static_cast<char>(count + 3) +
           '\x03' + Le(t + 1, 2) + Le(t + count, 2) + Le(0, 4) + Le(blockAt, 4);
    for (const int point : {0xA0, 0xA1, 0xA2}) {
      std::string lead(80, '\0');
      lead[2] = '\x14';
      lead[4] = static_cast<char>(point);
      blocks += lead;
    }
    for (std::size_t i = t; i < t + count; ++i) {
      const TMdsTrack& track = tracks[i];
      std::string block;
      block += static_cast<char>(track.Mode);
      block += static_cast<char>(track.Subchannel);
      block += (track.Mode & 0x07) == 0x01 ? '\x10' : '\x14';
      block += '\0';
      block += static_cast<char>(i + 1);
      block += std::string(7, '\0');
      block += Le(extraBlocks + 8 * i, 4) + Le(track.SectorBytes, 2) + std::string(18, '\0');
      block += Le(0, 4) + Le(track.Start, 8) + Le(1, 4) + Le(footer, 4) + std::string(24, '\0');
      blocks += block;
    }
    blockAt += 80 * (count + 3);
    t += count;
  }
  mds += blocks;
  for (std::size_t i = 0; i < tracks.size(); ++i) mds += Le(i == 0 ? 150 : 0, 4) + Le(tracks[i].Sectors, 4);
  mds += Le(name, 4) + Le(wide ? 1 : 0, 4) + Le(0, 8);
  if (wide) {
    for (const char c : fileName) mds += Le(static_cast<unsigned char>(c), 2);
    mds += Le(0, 2);
  } else {
    mds += fileName + '\0';
  }
  return mds;
}

// One track of a CloneCD descriptor: its mode in [TRACK] (0 audio, 1 or 2), its start sector, its session.
struct TCcdTrack {
  int Mode = 1;
  std::int64_t Start = 0;
  int Session = 1;
};

// A CloneCD descriptor of the tracks; leadOuts gives each session's lead-out sector in order.
inline std::string MakeCcd(const std::vector<TCcdTrack>& tracks, const std::vector<std::int64_t>& leadOuts,
                           bool scrambled = false) {
  std::string entries;
  int entry = 0;
  const auto add = [&](int session, int point, int control, std::int64_t plba) {
    entries += "[Entry " + std::to_string(entry++) + "]\nSession=" + std::to_string(session) + "\nPoint=0x" +
               (point < 16 ? "0" : "") + [&] {
                 char hex[8];
                 std::snprintf(hex, sizeof hex, "%x", point);
                 return std::string(hex);
               }() +
               "\nADR=0x01\nControl=0x0" + std::to_string(control) + "\nTrackNo=0\nAMin=0\nASec=0\nAFrame=0\n" +
               "ALBA=-150\nZero=0\nPMin=0\nPSec=0\nPFrame=0\nPLBA=" + std::to_string(plba) + "\n";
  };
  for (std::size_t s = 0; s < leadOuts.size(); ++s) {
    const int session = static_cast<int>(s) + 1;
    add(session, 0xA0, 4, 0);
    add(session, 0xA1, 4, 0);
    add(session, 0xA2, 4, leadOuts[s]);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      if (tracks[t].Session == session) add(session, static_cast<int>(t) + 1, tracks[t].Mode == 0 ? 0 : 4, tracks[t].Start);
    }
  }
  std::string ccd = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=" + std::to_string(entry) + "\r\nSessions=" +
                    std::to_string(leadOuts.size()) + "\r\nDataTracksScrambled=" + (scrambled ? "1" : "0") +
                    "\r\nCDTextLength=0\r\n";
  for (std::size_t s = 0; s < leadOuts.size(); ++s) {
    ccd += "[Session " + std::to_string(s + 1) + "]\r\nPreGapMode=2\r\nPreGapSubC=0\r\n";
  }
  ccd += entries;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    ccd += "[TRACK " + std::to_string(t + 1) + "]\nMODE=" + std::to_string(tracks[t].Mode) + "\nINDEX 1=" +
           std::to_string(tracks[t].Start) + "\n";
  }
  return ccd;
}

}  // namespace quillmar::testing
