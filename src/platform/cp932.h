// Code page 932 (Shift-JIS as Windows has it): byte-level helpers and the conversion for display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmar {

// True for the lead bytes of double-byte characters: 0x81 to 0x9F and 0xE0 to 0xFC.
bool IsCp932LeadByte(unsigned char byte);

// The position of the first byte equal to wanted that is not the second byte of a double-byte character,
// or std::string_view::npos.
std::size_t FindCp932Byte(std::string_view text, char wanted);

// The text in UTF-8; a sequence that is not valid code page 932, or was cut, becomes U+FFFD.
std::string Cp932ToUtf8(std::string_view text);
// The same, appended to out.
void AppendCp932AsUtf8(std::string_view text, std::string& out);
// The room that WriteCp932AsUtf8 needs for a text of size bytes: no byte becomes more than three (a
// refused pair, four), and a character is copied as four bytes.
constexpr std::size_t Cp932AsUtf8Room(std::size_t size) {
  return 3 * size + 1;
}
// The same, written at out, which has room for Cp932AsUtf8Room(text.size()) bytes; returns the end of what
// it wrote. The bytes past the end may have changed.
char* WriteCp932AsUtf8(std::string_view text, char* out);

// The text in code page 932; fails with std::invalid_argument for a character that the code page lacks.
// (Used to write catalogues.)
std::string Utf8ToCp932(std::string_view text);

}  // namespace quillmar
