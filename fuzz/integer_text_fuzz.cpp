// Integer text: StrToInt against a slow model of the forms it accepts, written to be plainly right rather
// than fast. Input: the text.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/cp932.h"
#include "platform/failures.h"
#include "platform/integer_text.h"

namespace quillmar::fuzz {
namespace {

bool IsDecimal(char c) {
  return c >= '0' && c <= '9';
}

bool IsHex(char c) {
  return IsDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  const std::string digits = "0123456789abcdef";
  const char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
  return static_cast<int>(digits.find(lower));
}

// The accepted forms: blanks, then either an optional sign and decimal digits whose value lies within
// -2147483647..2147483647, or "$" and hexadecimal digits of which at most 8 are significant, read as a 32-bit
// two's-complement pattern; nothing else before, between or after. False for every other text.
bool Model(const std::string& text, std::int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string digits;
  if (i < text.size() && text[i] == '$') {
    digits = text.substr(i + 1);
    if (digits.empty()) return false;
    for (char c : digits) {
      if (!IsHex(c)) return false;
    }
    digits.erase(0, digits.find_first_not_of('0'));  // all zeros leave nothing: the value 0
    if (digits.size() > 8) return false;
    std::uint64_t pattern = 0;
    for (char c : digits) pattern = pattern * 16 + static_cast<std::uint64_t>(HexValue(c));
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
    return true;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  digits = text.substr(i);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!IsDecimal(c)) return false;
  }
  digits.erase(0, digits.find_first_not_of('0'));
  // Ten digits at most, and then compared as text: no arithmetic that could overflow.
  if (digits.size() > 10 || (digits.size() == 10 && digits > "2147483647")) return false;
  std::int64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + (c - '0');
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

std::vector<std::string> SeedInputs() {
  return {"4096",        "$1000",       "$01000",      "+4096", "-0",        "2147483647",
          "2147483648",  "-2147483647", "-2147483648", "$ff",   "$FFFFFFFF", "$100000000",
          "$000000001",  "0x10",        "12a",         "",      " ",         "   42",
          "42 ",         "$",           "-$1",         "+",     "- 1",       "00000000002147483647",
          "$0000000000", "1\x82\xa0",   "\xff"};
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t expected = 0;
  const bool accepted = fuzz::Model(text, expected);
  try {
    const std::int32_t value = StrToInt(text);
    fuzz::Check(accepted, "a text outside the accepted forms converted");
    fuzz::Check(value == expected, "a text converted to the wrong value");
  } catch (const EConvertError& failure) {
    fuzz::Check(!accepted, "a text of an accepted form failed");
    // what() is a C string: a text with a zero byte is named up to it, as a message box would show it.
    const std::string message = "'" + Cp932ToUtf8(text) + "' は整数ではありません";
    fuzz::Check(message.compare(0, message.find('\0'), failure.what()) == 0,
                "the failure does not name the text");
  }
  return 0;
}
