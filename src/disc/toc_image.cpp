/*
 * Reads a toc in three passes: SplitToc cuts the text into words, ParseToc turns them into tracks
 * made of pieces, and ReadTocTracks walks each data track's pieces to the one that holds its
 * start. Lengths are turned into frames as soon as they are read, with the frame size of their
 * track, and become byte offsets again only for places in a file. Text that can't be followed ends
 * in EImageUnreadable, with the track named where one is known.
 */
#include "disc/toc_image.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "disc/descriptor_bytes.h"
#include "disc/descriptor_text.h"

namespace quillmar {

namespace {

struct TTocMode {
  const char* Name;
  int FrameBytes;
  int DataStart;  // -1: no volume on it (audio, Mode 2 Form 2)
};

// FrameBytes is what the file stores for each sector, without subchannel, and DataStart is where
// the 2048 bytes of user data begin in it. MODE2 frames lack the 16 bytes of sync and header, so
// only the 8-byte sub-header comes first; MODE2_RAW has both, hence 24.
constexpr std::array<TTocMode, 8> kModes = {{{"AUDIO", 2352, -1},
                                             {"MODE1", 2048, 0},
                                             {"MODE1_RAW", 2352, 16},
                                             {"MODE2", 2336, 8},
                                             {"MODE2_FORM1", 2048, 0},
                                             {"MODE2_FORM2", 2324, -1},
                                             {"MODE2_FORM_MIX", 2336, 8},
                                             {"MODE2_RAW", 2352, 24}}};

// Far more frames than any disc holds (a DVD's 2.3 million, a double-layer one's twice that), and few
// enough that sums of them stay far inside 64 bits.
constexpr std::int64_t kMaxFrames = std::int64_t{1} << 32;

// LooksLikeToc wants a blank or brace after the opener, so CD_ROM does not match a text that
// begins with CD_ROM_XA, and each needs its own entry.
constexpr std::array<const char*, 6> kOpeners = {"CD_DA", "CD_ROM", "CD_ROM_XA", "CATALOG", "CD_TEXT", "TRACK"};

// The words of a toc: strings in double quotes (with \" and \\ inside), other words between blanks and
// braces; // comments end at the line's end.
struct TWord {
  std::string Text;
  bool Quoted = false;
};

// Quoted is kept with each word so that a title or file name such as "TRACK" is never taken for a
// statement. Braces and commas become words of their own even when they touch their neighbours.
std::vector<TWord> SplitToc(std::string_view text) {
  std::vector<TWord> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '"') {
      TWord word{"", true};
      for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
        // A backslash is dropped and the character after it taken as it stands, so \" does not end
        // the string. One before a line's end is kept, so that the line break still stops the
        // loop.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n') ++i;
        word.Text += text[i];
      }
      // A name runs to its closing quote on its own line; one left open would swallow the lines after it.
      if (i >= text.size() || text[i] != '"') {
        const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), '\n') + 1;
        throw EImageUnreadable("the toc's line " + std::to_string(line) + " has a text in quotes that is not closed");
      }
      ++i;
      words.push_back(word);
    } else if (c == '{' || c == '}' || c == ',') {
      words.push_back(TWord{std::string(1, c), false});
      ++i;
    } else {
      const std::size_t start = i;
      // The first character always passes these tests, since the branches above took the others,
      // so each turn of the outer loop moves on. A single slash belongs to the word; only a double
      // one ends it.
      while (i < text.size() && !IsBlank(text[i]) && text[i] != '"' && text[i] != '{' && text[i] != '}' &&
             text[i] != ',' && !(text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
        ++i;
      }
      words.push_back(TWord{std::string(text.substr(start, i - start)), false});
    }
  }
  return words;
}

// One piece of a track's sectors: from a file at a byte offset, or zeros; its length in frames, none for
// "to the file's end".
struct TPiece {
  std::string File;  // empty: zeros
  std::int64_t Offset = 0;
  std::optional<std::int64_t> Frames;
};

struct TTocTrack {
  int Number = 0;
  TTocMode Mode{};
  int FrameBytes = 0;
  std::vector<TPiece> Pieces;
  std::optional<std::int64_t> Start;  // in frames from the track's first
};

std::string TrackName(int number) {
  return "the toc's track " + std::to_string(number);
}

bool IsMsf(const std::string& text) {
  return text.find(':') != std::string::npos;
}

// A length or position: frames as mm:ss:ff, or bytes as a number (of whole frames).
std::optional<std::int64_t> Frames(const TTocTrack& track, const std::string& text) {
  if (IsMsf(text)) return MsfFrames(text);
  const std::optional<std::int64_t> bytes = DecimalNumber(text);
  if (!bytes) return std::nullopt;
  // An audio track counts in samples of 4 bytes; its frames are not read, only passed over.
  if (track.Mode.DataStart < 0) return *bytes * 4 / track.FrameBytes;
  // With 2352-byte frames, 2352000 is 1000 frames, while 2352001 is refused. FrameBytes includes
  // any subchannel, so the same number has to divide by 2448 in an RW track.
  if (*bytes % track.FrameBytes != 0) {
    throw EImageUnreadable(TrackName(track.Number) + " has a length of " + text + " bytes, not whole " +
                           std::to_string(track.FrameBytes) + "-byte frames");
  }
  return *bytes / track.FrameBytes;
}

// Any word with a colon passes, even a malformed one, so that the caller can report it as a bad
// length instead of skipping it as an unknown word.
bool IsLength(const std::vector<TWord>& words, std::size_t at) {
  if (at >= words.size() || words[at].Quoted) return false;
  const std::string& text = words[at].Text;
  return IsMsf(text) || DecimalNumber(text).has_value();
}

// Statements act on the last track opened, and words that match none of them (flags, commas,
// CD-TEXT names) are passed over. The words are not changed after the split, so references to them
// stay valid while i moves on.
std::vector<TTocTrack> ParseToc(std::string_view text) {
  const std::vector<TWord> words = SplitToc(SkipByteOrderMark(text));
  std::vector<TTocTrack> tracks;
  const auto bad = [&](const std::string& what) -> EImageUnreadable {
    return EImageUnreadable((tracks.empty() ? std::string("the toc") : TrackName(tracks.back().Number)) + " has " +
                            what);
  };
  std::size_t i = 0;
  // Takes the next word only if it is a length; otherwise i stays put and the caller decides
  // whether a missing length is an error.
  const auto length = [&](TTocTrack& track) -> std::optional<std::int64_t> {
    if (!IsLength(words, i)) return std::nullopt;
    const std::optional<std::int64_t> frames = Frames(track, words[i].Text);
    if (!frames) throw bad("the length " + words[i].Text + ", which is no mm:ss:ff");
    if (*frames > kMaxFrames) throw bad("the length " + words[i].Text + ", longer than any disc");
    ++i;
    return frames;
  };
  int depth = 0;
  while (i < words.size()) {
    const TWord& word = words[i++];
    if (word.Quoted) continue;
    if (word.Text == "{") {
      ++depth;
      continue;
    }
    if (word.Text == "}") {
      --depth;
      continue;
    }
    if (depth > 0) continue;  // CD-TEXT blocks
    if (word.Text == "TRACK") {
      if (i >= words.size()) throw bad("a TRACK without its mode");
      const std::string& modeName = words[i++].Text;
      const TTocMode* mode = nullptr;
      for (const TTocMode& m : kModes) {
        if (modeName == m.Name) mode = &m;
      }
      TTocTrack track;
      // Audio tracks count too, so the number in messages is the track's position in the toc.
      track.Number = static_cast<int>(tracks.size()) + 1;
      if (mode == nullptr) {
        throw EImageUnreadable(TrackName(track.Number) + " has the mode " + modeName + ", which is not read");
      }
      track.Mode = *mode;
      track.FrameBytes = mode->FrameBytes;
      if (i < words.size() && (words[i].Text == "RW" || words[i].Text == "RW_RAW")) {
        // The subchannel is stored after the sector's own bytes, so the stride grows and DataStart
        // stays as it is.
        track.FrameBytes += 96;
        ++i;
      }
      tracks.push_back(track);
    } else if (tracks.empty()) {
      continue;
    } else if (word.Text == "DATAFILE" || word.Text == "FILE" || word.Text == "AUDIOFILE") {
      TTocTrack& track = tracks.back();
      if (i >= words.size() || !words[i].Quoted) throw bad("a " + word.Text + " without its file name");
      TPiece piece{words[i++].Text, 0, std::nullopt};
      if (i < words.size() && !words[i].Quoted && words[i].Text.size() > 1 && words[i].Text[0] == '#') {
        const std::optional<std::int64_t> offset = DecimalNumber(std::string_view(words[i].Text).substr(1));
        if (!offset) throw bad("the file offset " + words[i].Text + ", which is no number");
        piece.Offset = *offset;
        ++i;
      }
      if (word.Text != "DATAFILE") {
        // FILE "name" start [length]: the start within the file, after the offset.
        const std::optional<std::int64_t> start = length(track);
        if (!start) throw bad("a " + word.Text + " without its start");
        // A start of 00:02:00 in a track of 2352-byte frames adds 150 * 2352 = 352800 bytes to the
        // # offset.
        piece.Offset += *start * track.FrameBytes;
      }
      piece.Frames = length(track);
      // An explicit length of 0 is treated like none: the piece runs to the file's end.
      if (piece.Frames == 0) piece.Frames.reset();
      track.Pieces.push_back(piece);
    } else if (word.Text == "ZERO" || word.Text == "SILENCE" || word.Text == "PREGAP") {
      TTocTrack& track = tracks.back();
      // ZERO may name the mode and subchannel of its sectors before its length.
      while (i < words.size() && !words[i].Quoted &&
             (words[i].Text == "RW" || words[i].Text == "RW_RAW" ||
              std::any_of(kModes.begin(), kModes.end(), [&](const TTocMode& m) { return words[i].Text == m.Name; }))) {
        ++i;
      }
      const std::optional<std::int64_t> frames = length(track);
      if (!frames) throw bad("a " + word.Text + " without its length");
      track.Pieces.push_back(TPiece{"", 0, frames});
      // The zeros are a piece as well as the start: a track that opens with PREGAP 00:02:00 gets
      // 150 frames of zeros and Start 150, so the walk in ReadTocTracks steps over them.
      if (word.Text == "PREGAP") track.Start = *frames;
    } else if (word.Text == "START") {
      TTocTrack& track = tracks.back();
      if (const std::optional<std::int64_t> frames = length(track)) {
        track.Start = *frames;
      } else {
        // A START without a position means "here", after all the pieces given so far. That needs
        // each of their lengths, which a piece to its file's end does not have.
        std::int64_t sum = 0;
        for (const TPiece& piece : track.Pieces) {
          if (!piece.Frames) throw bad("a START after data to its file's end");
          sum += *piece.Frames;
        }
        track.Start = sum;
      }
    }
  }
  return tracks;
}

}  // namespace

bool LooksLikeToc(std::string_view text) {
  text = SkipByteOrderMark(text);
  while (!text.empty()) {
    if (IsBlank(text.front())) {
      text.remove_prefix(1);
    } else if (text.substr(0, 2) == "//") {
      const std::size_t end = text.find('\n');
      text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    } else {
      break;
    }
  }
  // A NUL shows binary data, even when the first bytes happen to read like a toc.
  if (text.find('\0') != std::string_view::npos) return false;
  for (const std::string_view opener : kOpeners) {
    if (text.size() > opener.size() && text.substr(0, opener.size()) == opener &&
        (IsBlank(text[opener.size()]) || text[opener.size()] == '{')) {
      return true;
    }
  }
  return false;
}

std::vector<TContainerTrack> ReadTocTracks(std::string_view text) {
  std::vector<TContainerTrack> data;
  for (const TTocTrack& track : ParseToc(text)) {
    if (track.Mode.DataStart < 0) continue;
    const std::string name = TrackName(track.Number);
    // The piece that holds the track's first frame after its pregap.
    std::int64_t before = 0;
    const std::int64_t start = track.Start.value_or(0);
    std::size_t p = 0;
    for (; p < track.Pieces.size(); ++p) {
      const TPiece& piece = track.Pieces[p];
      // A piece that ends exactly at the start is passed over, since the first frame wanted is in
      // the next one. A piece without a length reaches to its file's end, so the walk stops there.
      if (!piece.Frames || before + *piece.Frames > start) break;
      before += *piece.Frames;
    }
    if (p == track.Pieces.size()) throw EImageUnreadable(name + " has no data after its start");
    const TPiece& piece = track.Pieces[p];
    if (piece.File.empty()) throw EImageUnreadable(name + " starts in zeros that no file holds");
    // Zeros after the piece are allowed and not counted in Sectors; only further file data is
    // refused, as a place describes one run in one file.
    for (std::size_t later = p + 1; later < track.Pieces.size(); ++later) {
      if (!track.Pieces[later].File.empty()) {
        throw EImageUnreadable(name + " is made of several files, which is not read");
      }
    }
    TContainerTrack found;
    found.File = piece.File;
    // For 45000 frames of 2352 bytes at offset 0 with START 00:02:00, the place begins at 150 *
    // 2352 = 352800 and has 44850 sectors. After 150 frames of ZERO, before is 150 too and the
    // place begins at the piece's own offset. Sectors is -1 when the length is left to the file's
    // end.
    found.Place.Start = piece.Offset + (start - before) * track.FrameBytes;
    found.Place.Layout = TSectorLayout{track.FrameBytes, track.Mode.DataStart};
    found.Place.Sectors = piece.Frames ? *piece.Frames - (start - before) : -1;
    data.push_back(found);
  }
  return data;
}

std::vector<TContainerTrack> ReadTocTracks(TImageMedium& container) {
  return ReadTocTracks(ReadDescriptorText(container, "the toc"));
}

}  // namespace quillmar
