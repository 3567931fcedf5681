#include "disc/cue_sheet.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "disc/descriptor_bytes.h"
#include "disc/descriptor_text.h"

namespace quillmar {

namespace {

constexpr std::array kCommands = {"FILE", "REM", "CATALOG", "TITLE", "PERFORMER", "SONGWRITER", "CDTEXTFILE"};

struct TTrackMode {
  const char* Name;
  int FrameBytes;
  int DataStart;  // -1: an audio track
};

// The modes of the tracks that cue sheets give; a data track's 2048 bytes lie after its frame's header
// (Mode 1) or its sub-header (Mode 2 / XA Form 1).
constexpr std::array<TTrackMode, 8> kModes = {{{"AUDIO", 2352, -1},
                                               {"CDG", 2448, -1},
                                               {"MODE1/2048", 2048, 0},
                                               {"MODE1/2352", 2352, 16},
                                               {"MODE2/2048", 2048, 0},
                                               {"MODE2/2336", 2336, 8},
                                               {"MODE2/2352", 2352, 24},
                                               {"MODE2/2448", 2448, 24}}};

struct TCueTrack {
  std::string Number;
  std::string File;
  std::size_t FileIndex = 0;
  bool Binary = true;
  std::string FileType;
  TTrackMode Mode{};
  std::optional<std::int64_t> Index0;
  std::optional<std::int64_t> Index1;
  int Session = 1;
  // Where the track before ends in its file, when this track's pregap lies there and the track in a file
  // of its own.
  std::optional<std::int64_t> EndOfPrevious;
  std::int64_t First() const { return Index0.value_or(Index1.value_or(0)); }
};

std::string TrackName(std::string_view number) {
  return "the cue sheet's track " + std::string(number);
}

std::vector<TCueTrack> ParseCue(std::string_view text) {
  text = SkipByteOrderMark(text);
  std::vector<TCueTrack> tracks;
  std::optional<std::string> file;
  std::string fileType;
  std::size_t fileIndex = 0;
  int session = 1;
  std::vector<std::string_view> words;
  std::string_view line;
  while (NextLine(text, line)) {
    SplitWords(line, words);
    if (words.empty()) continue;
    const std::string_view command = words[0];
    if (EqualNoCase(command, "REM")) {
      if (words.size() >= 3 && EqualNoCase(words[1], "SESSION")) {
        const std::optional<std::int64_t> number = DecimalNumber(words[2]);
        if (!number || *number < 1 || *number > 99) {
          throw EImageUnreadable("the cue sheet's REM SESSION " + std::string(words[2]) +
                                 " is no session number");
        }
        session = static_cast<int>(*number);
      }
    } else if (EqualNoCase(command, "FILE")) {
      if (words.size() < 2) throw EImageUnreadable("the cue sheet has a FILE line without its file's name");
      std::string name(words[1]);
      std::replace(name.begin(), name.end(), '\\', '/');
      file = name;
      fileType = words.size() >= 3 ? std::string(words[2]) : "";
      ++fileIndex;
    } else if (EqualNoCase(command, "TRACK")) {
      if (words.size() < 3)
        throw EImageUnreadable("the cue sheet has a TRACK line without its number and mode");
      if (!file) throw EImageUnreadable("the cue sheet names no FILE before track " + std::string(words[1]));
      const auto mode = std::find_if(kModes.begin(), kModes.end(),
                                     [&](const TTrackMode& m) { return EqualNoCase(words[2], m.Name); });
      if (mode == kModes.end()) {
        throw EImageUnreadable(TrackName(words[1]) + " has the mode " + std::string(words[2]) +
                               ", which is not read");
      }
      TCueTrack track;
      track.Number = std::string(words[1]);
      track.File = *file;
      track.FileIndex = fileIndex;
      track.FileType = fileType;
      track.Binary = fileType.empty() || EqualNoCase(fileType, "BINARY");
      track.Mode = *mode;
      track.Session = session;
      tracks.push_back(track);
    } else if (EqualNoCase(command, "INDEX") && words.size() >= 3 && !tracks.empty()) {
      if (words[1] != "00" && words[1] != "01" && words[1] != "0" && words[1] != "1") continue;
      const std::optional<std::int64_t> frames = MsfFrames(words[2]);
      if (!frames) {
        throw EImageUnreadable(TrackName(tracks.back().Number) + " has the index time " +
                               std::string(words[2]) + ", which is no mm:ss:ff");
      }
      TCueTrack& track = tracks.back();
      if (track.FileIndex != fileIndex) {
        // A FILE line between a track's INDEX 00 and its INDEX 01: its pregap ends the file before (where
        // the track before it ends), and the track itself lies in the new file.
        track.EndOfPrevious = track.Index0;
        track.Index0.reset();
        track.File = *file;
        track.FileIndex = fileIndex;
        track.FileType = fileType;
        track.Binary = fileType.empty() || EqualNoCase(fileType, "BINARY");
      }
      (words[1].back() == '0' ? track.Index0 : track.Index1) = *frames;
    }
  }
  return tracks;
}

}  // namespace

bool LooksLikeCueSheet(std::string_view text) {
  text = SkipByteOrderMark(text);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  if (text.find('\0') != std::string_view::npos) return false;
  return std::any_of(kCommands.begin(), kCommands.end(), [&](std::string_view command) {
    return text.size() > command.size() && EqualNoCase(text.substr(0, command.size()), command) &&
           IsBlank(text[command.size()]);
  });
}

std::vector<TContainerTrack> ReadCueTracks(std::string_view text) {
  const std::vector<TCueTrack> tracks = ParseCue(text);
  std::vector<TContainerTrack> data;
  // Where each track's first frame (its INDEX 00, or 01) lies in its file, in bytes: an index's time counts
  // from the file's start, in the frames of the tracks before it in the same file, each of its own size.
  std::int64_t fileStart = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const TCueTrack& track = tracks[i];
    if (i == 0 || tracks[i - 1].FileIndex != track.FileIndex) {
      fileStart = track.First() * track.Mode.FrameBytes;
    } else if (!track.Index1 && !track.Index0) {
      throw EImageUnreadable(TrackName(track.Number) + " has no INDEX 01");
    }
    if (track.Index0 && track.Index1 && *track.Index0 > *track.Index1) {
      throw EImageUnreadable(TrackName(track.Number) + " has its INDEX 00 after its INDEX 01");
    }
    if (!track.Index1 && track.Index0) throw EImageUnreadable(TrackName(track.Number) + " has no INDEX 01");
    const bool sameFileNext = i + 1 < tracks.size() && tracks[i + 1].FileIndex == track.FileIndex;
    const std::int64_t index1 = track.Index1.value_or(0);
    // Where the track ends in its file: at the next track's first index there, or where the next track's
    // pregap begins at the file's end.
    std::optional<std::int64_t> end;
    if (sameFileNext) {
      end = tracks[i + 1].First();
    } else if (i + 1 < tracks.size()) {
      end = tracks[i + 1].EndOfPrevious;
    }
    if (end && *end < index1) {
      throw EImageUnreadable(TrackName(tracks[i + 1].Number) + " begins before track " + track.Number +
                             "'s INDEX 01");
    }
    const std::int64_t bytes = track.Mode.FrameBytes;
    if (track.Mode.DataStart >= 0) {
      if (!track.Binary) {
        throw EImageUnreadable(TrackName(track.Number) + " is a data track in a file of type " +
                               track.FileType + ", which is not read");
      }
      TContainerTrack found;
      found.File = track.File;
      found.Session = track.Session;
      found.Place.Start = fileStart + (index1 - track.First()) * bytes;
      found.Place.Layout = TSectorLayout{track.Mode.FrameBytes, track.Mode.DataStart};
      found.Place.Sectors = end ? *end - index1 : -1;
      data.push_back(found);
    }
    if (sameFileNext) fileStart += (tracks[i + 1].First() - track.First()) * bytes;
  }
  return data;
}

std::vector<TContainerTrack> ReadCueTracks(TImageMedium& container) {
  return ReadCueTracks(ReadDescriptorText(container, "the cue sheet"));
}

}  // namespace quillmar
