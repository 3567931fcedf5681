#include "platform/cp932.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quillmar {
namespace {

TEST(Cp932Test, LeadByteRanges) {
  struct {
    unsigned char Byte;
    bool Lead;
  } const cases[] = {{0x00, false}, {0x5D, false}, {0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false},
                     {0xB1, false}, {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
  for (const auto& c : cases) EXPECT_EQ(IsCp932LeadByte(c.Byte), c.Lead) << std::hex << int(c.Byte);
}

TEST(Cp932Test, FindStepsOverSecondBytes) {
  constexpr auto npos = std::string_view::npos;
  struct {
    std::string_view Text;
    char Wanted;
    std::size_t Position;
  } const cases[] = {
      {"]", ']', 0},
      {"ab]c]", ']', 2},
      {"ab", ']', npos},
      {"", ']', npos},
      {"\x83\x5D", ']', npos},        // ゾ ends in 0x5D
      {"\x83\x5D\x83\x93]", ']', 4},  // ゾン]
      {"\x83]x]", ']', 3},            // a lead byte takes the next byte, whatever it is
      {"\xB1]", ']', 1},              // half-width katakana is one byte
      {"ab\x83", ']', npos},          // a lead byte cut at the end
      {"12\x81&&", '&', 4},
      {"4096&8192", '&', 4},
  };
  for (const auto& c : cases) EXPECT_EQ(FindCp932Byte(c.Text, c.Wanted), c.Position) << c.Text;
}

TEST(Cp932Test, ToUtf8) {
  struct {
    std::string_view Bytes;
    std::string Utf8;
  } const cases[] = {
      {"", ""},
      {"C:\\ALL.DAT ~", "C:\\ALL.DAT ~"},
      {"\x83\x5D\x83\x93\x83\x72", "ゾンビ"},
      {"\xB1\xB2\xB3", "ｱｲｳ"},
      {"\x87\x40", "①"},  // NEC row 13
      {"\xFA\x40", "ⅰ"},  // IBM extension
      {"ab\x83", "ab\uFFFD"},
      {"\x83", "\uFFFD"},
      {"\x80x\xA0\xFD\xFF", "\uFFFDx\uFFFD\uFFFD\uFFFD"},
      {"\x85\x9Fz", "\uFFFDz"},  // an unassigned pair is one character
      {"\x85\x40", "\uFFFD@"},   // an ASCII second byte stands for itself
      {"\x81\x7F\x83\x5D", "\uFFFD\x7Fゾ"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp932ToUtf8(c.Bytes), c.Utf8) << c.Utf8;
}

TEST(Cp932Test, ToUtf8LongText) {
  std::string bytes;
  std::string utf8;
  for (int i = 0; i < 2000; ++i) {
    bytes += i % 500 == 7 ? "\x80" : "\x83\x5D";
    utf8 += i % 500 == 7 ? "\uFFFD" : "ゾ";
  }
  EXPECT_EQ(Cp932ToUtf8(bytes), utf8);
}

// ASCII goes over eight bytes at a time and a last run of four to seven bytes in one piece: runs of every
// length before, between and after double-byte characters convert whole, written straight (as the listing
// writes a reference) and appended.
TEST(Cp932Test, AsciiRunsOfEveryLengthConvertWhole) {
  const std::string ascii = "0123456789abcdefg";
  for (std::size_t n = 0; n <= ascii.size(); ++n) {
    const std::string run = ascii.substr(0, n);
    const struct {
      std::string Bytes;
      std::string Utf8;
    } cases[] = {
        {run, run},
        {"\x83\x5D" + run, "ゾ" + run},
        {run + "\x83\x5D" + run, run + "ゾ" + run},
        {"\x83\x5D" + run + "\x83", "ゾ" + run + "\uFFFD"},
        {"\xB1" + run + "\x85\x40" + run, "ｱ" + run + "\uFFFD@" + run},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Utf8);
      std::string out(Cp932AsUtf8Room(c.Bytes.size()), '\xCC');
      const char* const end = WriteCp932AsUtf8(c.Bytes, out.data());
      EXPECT_EQ(std::string_view(out.data(), static_cast<std::size_t>(end - out.data())), c.Utf8);
      EXPECT_EQ(Cp932ToUtf8(c.Bytes), c.Utf8);
    }
  }
}

// glibc's own conversion of one character of the code page, "" when it refuses it.
std::string IconvOne(const std::string& bytes) {
  const iconv_t cd = iconv_open("UTF-8", "CP932");
  char out[16];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof out;
  const bool whole =
      iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  return whole ? std::string(out, static_cast<std::size_t>(outPtr - out)) : std::string();
}

// Every single byte and every pair of bytes converts as iconv converts it alone, also amid other text.
TEST(Cp932Test, ToUtf8AgreesWithIconvForEveryCharacter) {
  int checked = 0;
  for (unsigned first = 0; first <= 0xFF; ++first) {
    const std::string single(1, static_cast<char>(first));
    if (!IsCp932LeadByte(static_cast<unsigned char>(first))) {
      const std::string expected = IconvOne(single);
      EXPECT_EQ(Cp932ToUtf8("a" + single + "b"), "a" + (expected.empty() ? "\uFFFD" : expected) + "b")
          << first;
      ++checked;
      continue;
    }
    for (unsigned second = 0; second <= 0xFF; ++second) {
      const std::string pair = single + static_cast<char>(second);
      std::string expected = IconvOne(pair);
      if (expected.empty()) {
        // A refused pair is one replacement, unless its second byte is ASCII, which stands for itself.
        expected =
            second < 0x80 ? "\uFFFD" + Cp932ToUtf8(std::string(1, static_cast<char>(second))) : "\uFFFD";
      }
      ASSERT_EQ(Cp932ToUtf8("a" + pair + "b"), "a" + expected + "b") << first << " " << second;
      ++checked;
    }
  }
  EXPECT_EQ(checked, (256 - 60) + 60 * 256);
}

// No character of the code page is a C1 control (U+0080-U+009F), so only its ASCII bytes can be controls.
TEST(Cp932Test, NoCharacterIsAControlBeyondAscii) {
  for (unsigned first = 0x80; first <= 0xFF; ++first) {
    for (unsigned second = 0x40; second <= 0xFC; ++second) {
      const std::string utf8 = Cp932ToUtf8(std::string{static_cast<char>(first), static_cast<char>(second)});
      for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const auto next = static_cast<unsigned char>(utf8[i + 1]);
        ASSERT_FALSE(lead == 0xC2 && next >= 0x80 && next <= 0x9F) << first << " " << second;
      }
    }
  }
}

TEST(Cp932Test, FromUtf8) {
  EXPECT_EQ(Utf8ToCp932("[ゾンビ] ｱ①ⅰ\\~"), "[\x83\x5D\x83\x93\x83\x72] \xB1\x87\x40\xFA\x40\\~");
  const std::string text = std::string(3000, 'a') + "ゾンビ";
  EXPECT_EQ(Cp932ToUtf8(Utf8ToCp932(text)), text);
  EXPECT_THROW(Utf8ToCp932("한"), std::invalid_argument);
  EXPECT_THROW(Utf8ToCp932("a\xFF"), std::invalid_argument);
  EXPECT_THROW(Utf8ToCp932("\xE3\x82"), std::invalid_argument);  // cut UTF-8
}

}  // namespace
}  // namespace quillmar
