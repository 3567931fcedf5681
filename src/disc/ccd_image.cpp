/*
 * Reads a CloneCD descriptor, an INI-like text, and returns the data tracks of the .img file that
 * goes with it, each with its byte offset, sector layout and length. ReadCcdTracks splits the text
 * with ParseSections and gathers tracks, lead-outs and modes from the sections in whatever order
 * they come. Only then does it sort the tracks and work out where each one ends. A required value
 * that is missing or malformed ends in EImageUnreadable.
 */
#include "disc/ccd_image.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "disc/descriptor_bytes.h"
#include "disc/descriptor_text.h"
#include "disc/track_file.h"
#include "platform/integer_text.h"

namespace quillmar {

namespace {

const std::string kDamaged = "the CloneCD descriptor is damaged";
constexpr int kRawFrameBytes = 2352;

// A section of the descriptor: its name without the brackets and its keys with their values, as views
// into the descriptor's text.
struct TSection {
  std::string_view Name;
  std::vector<std::pair<std::string_view, std::string_view>> Keys;
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<TSection> ParseSections(std::string_view text) {
  std::vector<TSection> sections;
  std::string_view line;
  text = SkipByteOrderMark(text);
  while (NextLine(text, line)) {
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    // A lone "[" fails the second test, so the length less two can't wrap below zero.
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back(TSection{Trim(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    // Keys before the first section have no owner and are dropped, as are lines without an equals
    // sign.
    if (equals == std::string_view::npos || sections.empty()) continue;
    sections.back().Keys.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
  }
  return sections;
}

// A number as the descriptor writes it: decimal, possibly negative, or hexadecimal after "0x".
std::optional<std::int64_t> Number(const TSection& section, std::string_view key) {
  // The last of a key given twice counts, as when a program reads the INI text.
  const auto found = std::find_if(section.Keys.rbegin(), section.Keys.rend(),
                                  [&](const auto& entry) { return EqualNoCase(entry.first, key); });
  if (found == section.Keys.rend()) return std::nullopt;
  std::string_view text = found->second;
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    // Eight digits at most keep the value well inside 64 bits: "0xA2" gives 10 * 16 + 2 = 162, and
    // "0xFFFFFFFF" gives 4294967295, not -1.
    if (text.empty() || text.size() > 8) return std::nullopt;
    for (const char c : text) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
  } else {
    const std::optional<std::int64_t> decimal = DecimalNumber(text);
    if (!decimal) return std::nullopt;
    value = *decimal;
  }
  return negative ? -value : value;
}

// Number gives nothing both for an absent key and for a malformed value. Here either one condemns
// the descriptor, whereas callers that use value_or fall back to their default.
std::int64_t Required(const TSection& section, std::string_view key) {
  const std::optional<std::int64_t> value = Number(section, key);
  if (!value) throw EImageUnreadable(kDamaged);
  return *value;
}

// The number after the section's word ("Entry 3", "TRACK 1"), when its name is that word and a number.
std::optional<std::int64_t> SectionNumber(const TSection& section, std::string_view word) {
  // The length test also keeps the index of the blank in range. "ENTRY 12" gives 12; "Entry12" is
  // refused because no blank follows the word.
  if (section.Name.size() <= word.size() + 1 || !EqualNoCase(section.Name.substr(0, word.size()), word) ||
      !IsBlank(section.Name[word.size()])) {
    return std::nullopt;
  }
  return DecimalNumber(Trim(section.Name.substr(word.size() + 1)));
}

// A track as its entry gives it, before its mode and end are known. Point is the track number, by
// which its mode is found.
struct TEntryTrack {
  int Point = 0;
  int Session = 1;
  bool Data = false;
  std::int64_t StartSector = 0;
};

}  // namespace

bool LooksLikeCcd(std::string_view text) {
  text = SkipByteOrderMark(text);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text.size() >= 9 && EqualNoCase(text.substr(0, 9), "[CloneCD]");
}

std::vector<TContainerTrack> ReadCcdTracks(TImageMedium& container, const std::string& containerPath) {
  // The sections hold views into this string, so it must stay alive and unchanged for as long as
  // they are used.
  const std::string text = ReadDescriptorText(container, "the CloneCD descriptor");
  const std::vector<TSection> sections = ParseSections(text);
  std::vector<TEntryTrack> tracks;
  std::map<int, std::int64_t> leadOut;  // the lead-out's start sector of each session
  std::map<int, int> modes;             // each track's mode, from its [TRACK] section
  for (const TSection& section : sections) {
    if (EqualNoCase(section.Name, "Disc")) {
      if (Number(section, "DATATRACKSSCRAMBLED").value_or(0) != 0) {
        throw EImageUnreadable("the CloneCD image's data tracks are scrambled, which is not read");
      }
    } else if (SectionNumber(section, "Entry")) {
      // Only the entries of the table of contents proper (ADR 1) place tracks and lead-outs.
      if (Number(section, "ADR").value_or(1) != 1) continue;
      const std::int64_t point = Required(section, "POINT");
      const std::int64_t sessionNumber = Required(section, "SESSION");
      if (sessionNumber < 1 || sessionNumber > 99) throw EImageUnreadable(kDamaged);
      const int session = static_cast<int>(sessionNumber);
      // Point 0xA2 gives the session's lead-out and 1 to 99 are track numbers; entries with other
      // points are passed over.
      if (point == 0xA2) {
        leadOut[session] = Required(section, "PLBA");
      } else if (point >= 1 && point <= 99) {
        const std::int64_t control = Required(section, "CONTROL");
        const std::int64_t start = Required(section, "PLBA");
        // A negative start would become a negative byte position in the image.
        if (start < 0) throw EImageUnreadable(kDamaged);
        // Bit 0x04 of the control field marks a data track.
        tracks.push_back(TEntryTrack{static_cast<int>(point), session, (control & 0x04) != 0, start});
      }
    } else if (const std::optional<std::int64_t> number = SectionNumber(section, "TRACK")) {
      if (const std::optional<std::int64_t> mode = Number(section, "MODE")) {
        modes[static_cast<int>(*number)] = static_cast<int>(*mode);
      }
    }
  }
  // A track's end is taken from its neighbour in this list, so the order must be that of the start
  // sectors, not that of the sections.
  std::sort(tracks.begin(), tracks.end(),
            [](const TEntryTrack& a, const TEntryTrack& b) { return a.StartSector < b.StartSector; });

  const std::string image = SiblingFileName(containerPath, ".img");
  std::vector<TContainerTrack> data;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const TEntryTrack& track = tracks[t];
    // Other tracks are skipped only here, after the sort: they need no MODE, but their starts
    // still end the data tracks before them.
    if (!track.Data) continue;
    const auto mode = modes.find(track.Point);
    const std::string name = "the CloneCD track " + std::to_string(track.Point);
    if (mode == modes.end()) throw EImageUnreadable(name + " has no [TRACK] section with its MODE");
    if (mode->second != 1 && mode->second != 2) {
      throw EImageUnreadable(name + " has the MODE " + std::to_string(mode->second) + ", which is not read");
    }
    std::optional<std::int64_t> end;
    // The next track bounds this one only within the same session. The lead-out is used when there
    // is no such track or when it comes earlier: with a next track at 20000 and a lead-out at
    // 300000, the end is 20000.
    if (t + 1 < tracks.size() && tracks[t + 1].Session == track.Session) end = tracks[t + 1].StartSector;
    if (const auto out = leadOut.find(track.Session); out != leadOut.end() && (!end || out->second < *end)) {
      end = out->second;
    }
    // After the sort a following track can't start earlier, so only a lead-out that lies before
    // the track fails here. An end equal to the start passes and gives zero sectors.
    if (end && *end < track.StartSector) throw EImageUnreadable(kDamaged);
    TContainerTrack found;
    found.File = image;
    found.Session = track.Session;
    // Frames lie in the image one after another from sector 0, so a track at sector 1000 starts at
    // byte 2352000.
    found.Place.Start = track.StartSector * kRawFrameBytes;
    // A raw mode 1 frame has 12 bytes of sync and 4 of header before its data; for mode 2 another
    // 8 bytes of subheader are skipped, which makes 24.
    found.Place.Layout = TSectorLayout{kRawFrameBytes, mode->second == 1 ? 16 : 24};
    // The length is -1 when neither a following track of the session nor a lead-out gave an end.
    found.Place.Sectors = end ? *end - track.StartSector : -1;
    data.push_back(found);
  }
  return data;
}

}  // namespace quillmar
