// Integer text: the forms that entry references use.
#pragma once

#include <cstdint>
#include <string_view>

namespace quillmar {

// Converts text (leading blanks, then an optional sign and decimal digits from -2147483647 to 2147483647,
// or "$" and at most 8 significant hexadecimal digits read as two's complement; nothing after the digits).
// Fails with EConvertError::NotAnInteger naming the text, shown in UTF-8.
std::int32_t StrToInt(std::string_view text);

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quillmar
