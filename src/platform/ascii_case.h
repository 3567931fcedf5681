// Letter case without the locale: the names that are compared without regard to case (drive letters, the
// archive's name, the endings of file names, the words of disc image descriptors) fold the ASCII letters A
// to Z alone, so that no locale makes another byte a letter or changes what a name means.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace quillmar {

// True for A to Z and a to z, and for no other byte.
constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// c with A to Z made a to z; every other byte as it is.
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string LowerAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// True when a and b are the same but for the case of ASCII letters.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// True when text ends with ending but for the case of ASCII letters.
constexpr bool EndsWithNoCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && EqualNoCase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace quillmar
