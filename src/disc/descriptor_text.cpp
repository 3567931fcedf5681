/*
 * Lines and words are handed out as views into the caller's text, which must outlive them.
 * ParseCue shows the order of calls: the mark is skipped once, then NextLine runs until it returns
 * false and SplitWords takes each line. MsfFrames and DecimalNumber return none instead of
 * throwing, so the caller words the failure.
 */
#include "disc/descriptor_text.h"

#include <algorithm>

namespace quillmar {

std::string_view SkipByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool NextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  const std::size_t end = std::min(text.find('\n'), text.size());
  line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A last line without "\n" has end at the text's size, where end + 1 would remove too much.
  text.remove_prefix(std::min(end + 1, text.size()));
  return true;
}

void SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    if (line[i] == '"') {
      const std::size_t close = line.find('"', i + 1);
      // A quote left open takes the rest of the line.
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

std::optional<std::int64_t> MsfFrames(std::string_view text) {
  std::int64_t fields[3];
  std::size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    std::size_t digits = 0;
    std::int64_t value = 0;
    // Six digits a field keep the sums below from overflowing; a seventh fails the check that
    // follows the digits.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      value = value * 10 + (text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || (p < 2 && (at == text.size() || text[at++] != ':'))) return std::nullopt;
    fields[p] = value;
  }
  if (at != text.size() || fields[1] >= 60 || fields[2] >= 75) return std::nullopt;
  // 02:10:05 gives (2 * 60 + 10) * 75 + 5 = 9755.
  return (fields[0] * 60 + fields[1]) * 75 + fields[2];
}

std::optional<std::int64_t> DecimalNumber(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace quillmar
