// The text descriptors of disc images (cue sheets, CloneCD and cdrdao descriptors) taken apart: lines,
// words, names compared without regard to ASCII case, times as minutes:seconds:frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"  // EqualNoCase, by which the words of a descriptor are compared

namespace quillmar {

// The text without a leading UTF-8 byte order mark.
std::string_view SkipByteOrderMark(std::string_view text);

bool IsBlank(char c);

// Takes the next line (without its end of line, "\n" or "\r\n") off text; false when text is empty.
bool NextLine(std::string_view& text, std::string_view& line);

// The words of one line, as views into it, into words (its store kept from line to line); a word in
// double quotes may hold blanks, and its quotes are left out.
void SplitWords(std::string_view line, std::vector<std::string_view>& words);

// mm:ss:ff as frames (75 a second, ss below 60 and ff below 75); none for another shape.
std::optional<std::int64_t> MsfFrames(std::string_view text);

// Decimal digits alone as a number up to 2^53; none for another shape.
std::optional<std::int64_t> DecimalNumber(std::string_view text);

}  // namespace quillmar
