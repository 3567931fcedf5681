#include "disc/cue_sheet.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

namespace {

constexpr std::array kCommands = {"FILE", "REM", "CATALOG", "TITLE", "PERFORMER", "SONGWRITER", "CDTEXTFILE"};

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

// The words of one line, as views into it, into words (its store kept from line to line); a word in double
// quotes may hold blanks.
void SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      words.push_back(line.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? end : close + 1;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
}

// mm:ss:ff as frames (75 a second); none for another shape.
std::optional<std::int64_t> Frames(std::string_view text) {
  int parts[3];
  std::size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    std::size_t digits = 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      value = value * 10 + (text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || (p < 2 && (at == text.size() || text[at++] != ':'))) return std::nullopt;
    parts[p] = value;
  }
  if (at != text.size()) return std::nullopt;
  return (std::int64_t{parts[0]} * 60 + parts[1]) * 75 + parts[2];
}

std::optional<int> DataFrameBytes(std::string_view mode) {
  if (EqualNoCase(mode, "MODE1/2048")) return 2048;
  if (EqualNoCase(mode, "MODE1/2352") || EqualNoCase(mode, "MODE2/2352")) return 2352;
  if (EqualNoCase(mode, "MODE2/2336")) return 2336;
  return std::nullopt;
}

}  // namespace

bool LooksLikeCueSheet(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  if (text.find('\0') != std::string_view::npos) return false;
  return std::any_of(kCommands.begin(), kCommands.end(), [&](std::string_view command) {
    return text.size() > command.size() && EqualNoCase(text.substr(0, command.size()), command) &&
           IsBlank(text[command.size()]);
  });
}

std::optional<TCueDataTrack> FirstDataTrack(std::string_view text) {
  std::optional<std::string> file;
  std::optional<TCueDataTrack> track;
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    SplitWords(text.substr(0, end), words);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (words.empty()) continue;
    const std::string_view command = words[0];
    if (EqualNoCase(command, "FILE") && words.size() >= 2) {
      if (track) break;  // the first track's file ends here
      file = std::string(words[1]);
    } else if (EqualNoCase(command, "TRACK")) {
      if (track) break;
      if (!file || words.size() < 3) return std::nullopt;
      const std::optional<int> frameBytes = DataFrameBytes(words[2]);
      if (!frameBytes) return std::nullopt;
      track = TCueDataTrack{*file, 0, *frameBytes};
    } else if (EqualNoCase(command, "INDEX") && track && words.size() >= 3 && words[1] == "01") {
      const std::optional<std::int64_t> frames = Frames(words[2]);
      if (!frames) return std::nullopt;
      track->StartFrame = *frames;
    }
  }
  return track;
}

}  // namespace quillmar
