#include "cli/export_names.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace quillmar::cli {

namespace {

// The longest file name that the common file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

int Digits(int value) {
  int digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

bool IsUnsafe(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

// The longest leading part of text of at most limit bytes that ends at a UTF-8 character boundary.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

NumberWidths WidthsFor(int sectionCount, int maxEntries) {
  return NumberWidths{std::max(2, Digits(sectionCount)), std::max(3, Digits(maxEntries))};
}

std::string SanitizeNamePart(std::string_view nameUtf8) {
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so replacing single bytes keeps the text
  // valid.
  std::string safe(nameUtf8);
  for (char& c : safe) {
    if (IsUnsafe(static_cast<unsigned char>(c))) c = '_';
  }
  return safe;
}

std::string ExportFileName(int section, int entry, std::string_view nameUtf8, std::string_view extension,
                           NumberWidths widths) {
  std::string fileName = Padded(section, widths.Section) + "-" + Padded(entry, widths.Entry);
  const std::string safe = SanitizeNamePart(nameUtf8);
  const std::size_t fixed = fileName.size() + 1 + 1 + extension.size();  // blank, dot
  if (!safe.empty() && fixed < kMaxFileNameBytes) {
    const std::string_view kept = CutAtCharacter(safe, kMaxFileNameBytes - fixed);
    if (!kept.empty()) fileName += " " + std::string(kept);
  }
  fileName += ".";
  fileName += extension;
  return fileName;
}

}  // namespace quillmar::cli
