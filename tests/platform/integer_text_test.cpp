/*
 * Fixes which texts StrToInt takes as a 32-bit integer and what its EConvertError says about the
 * rest. Leading spaces may precede either a decimal number with an optional sign or a $ with
 * unsigned hexadecimal digits; anything after the digits, even a space, is refused.
 */
#include "platform/integer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/failures.h"

namespace quillmar {
namespace {

// Decimal stops at 2147483647 either side of zero, so -2147483648 is refused although the type
// holds it. Hexadecimal fills the 32 bits instead: $80000000 is that very minimum and $FFFFFFFF is
// -1. Leading zeros don't count towards overflow.
TEST(IntegerTextTest, Forms) {
  struct {
    std::string Text;
    std::optional<std::int32_t> Value;  // empty: not an integer
  } const cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"+4096", 4096},
      {"$1000", 4096},
      {"$01000", 4096},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"-2147483647", -2147483647},
      {"-2147483648", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0000000000002147483647", 2147483647},
      {"-0", 0},
      {"$ff", 255},
      {"$FF", 255},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$100000000", std::nullopt},
      {"$000000001", 1},
      {"$00000000FF", 255},
      {"$0", 0},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {" 12", 12},
      {"   -5", -5},
      {"\t12", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"$", std::nullopt},
      {"$ 1", std::nullopt},
      {"$g", std::nullopt},
      {"-$1", std::nullopt},
      {"+$1", std::nullopt},
      {"12a", std::nullopt},
      {"1e3", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.Text + "'");
    // Tests for presence, not for nonzero, so "0" is still compared as a value.
    if (c.Value) {
      EXPECT_EQ(StrToInt(c.Text), *c.Value);
    } else {
      EXPECT_THROW(StrToInt(c.Text), EConvertError);
    }
  }
}

// The message quotes the whole input, blanks included. Double-byte characters are converted, and a
// lead byte with nothing after it becomes U+FFFD.
TEST(IntegerTextTest, FailureNamesTheTextInUtf8) {
  struct {
    std::string Text;
    const char* Message;
  } const cases[] = {
      {"12a", "'12a' は整数ではありません"},
      {"", "'' は整数ではありません"},
      {" 12 ", "' 12 ' は整数ではありません"},
      {"2&3", "'2&3' は整数ではありません"},
      {"\x83\x5D\x83\x93\x83\x72", "'ゾンビ' は整数ではありません"},
      {"1\x83", "'1\uFFFD' は整数ではありません"},
  };
  for (const auto& c : cases) {
    try {
      StrToInt(c.Text);
      ADD_FAILURE() << c.Message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
}

}  // namespace
}  // namespace quillmar
