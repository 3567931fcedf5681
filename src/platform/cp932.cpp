#include "platform/cp932.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quillmar {

namespace {

// One conversion descriptor per direction and thread, reset before each use.
class TIconv {
 public:
  TIconv(const char* to, const char* from) : Cd_(iconv_open(to, from)) {
    if (Cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv can't convert from ") + from + " to " + to);
    }
  }
  ~TIconv() { iconv_close(Cd_); }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;

  // Converts as much of [in, in + inLeft) as it can, appending to out; leaves in and inLeft at the first
  // byte it could not take. Returns 0 when everything was converted, else the errno of iconv.
  int Convert(const char*& in, std::size_t& inLeft, std::string& out) {
    iconv(Cd_, nullptr, nullptr, nullptr, nullptr);
    char chunk[1024];
    while (inLeft > 0) {
      char* inPtr = const_cast<char*>(in);
      char* outPtr = chunk;
      std::size_t outLeft = sizeof chunk;
      const std::size_t result = iconv(Cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
      out.append(chunk, static_cast<std::size_t>(outPtr - chunk));
      in = inPtr;
      if (error == E2BIG) continue;
      if (error != 0) return error;
    }
    return 0;
  }

 private:
  iconv_t Cd_;
};

// The number of ASCII bytes that text begins with, looked at eight at a time.
std::size_t AsciiPrefixLength(const char* text, std::size_t size) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= size; i += 8) {
    std::memcpy(&word, text + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  while (i < size && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

constexpr bool IsLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The row of each lead byte among the 60 rows of double-byte characters; kNoRow for any other byte.
constexpr unsigned char kNoRow = 0xFF;
constexpr auto kLeadRows = [] {
  std::array<unsigned char, 256> rows{};
  unsigned char next = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    rows[byte] = IsLeadByte(static_cast<unsigned char>(byte)) ? next++ : kNoRow;
  }
  return rows;
}();

// What one byte or pair of bytes becomes: UTF-8 of up to four bytes, copied whole, of which Length count. A
// byte or pair that is no character of the code page becomes U+FFFD. A refused pair whose second byte is
// ASCII becomes U+FFFD and that byte, which stands for itself, so that a pair always takes two.
struct alignas(8) TChar {
  std::uint8_t Bytes[4];
  std::uint8_t Length;
};

// The UTF-8 form of every character of the code page, as iconv converts it, made when the program is built:
// a text converts by table, without iconv's steps, which matters for a listing of many short texts, and
// showing the first text opens no converter (loading its module would be part of the window's start-up).
#include "cp932_table.inc"

}  // namespace

bool IsCp932LeadByte(unsigned char byte) {
  return IsLeadByte(byte);
}

std::size_t FindCp932Byte(std::string_view text, char wanted) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == wanted) return i;
    if (IsCp932LeadByte(static_cast<unsigned char>(text[i]))) ++i;  // its second byte never matches
  }
  return std::string_view::npos;
}

namespace {

// Converts [in, end) to out, which has room for three bytes for each byte and one more; returns the end of
// what it wrote. Calls nothing, so that the loop keeps its values in registers.
char* ConvertText(const char* in, const char* end, char* out) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  while (in < end) {
    const auto first = static_cast<unsigned char>(*in);
    if (first < 0x80) {
      // Code page 932 keeps ASCII as it is (0x5C is the backslash): eight bytes at a time where they are,
      // and the last four to seven of a text (a short reference) in one piece, read as two words of four
      // that overlap and written as eight bytes, of which the ones past the text's end are given back.
      std::uint64_t word;
      const std::ptrdiff_t left = end - in;
      if (left >= 8 && (std::memcpy(&word, in, 8), (word & kHighBits) == 0)) {
        std::memcpy(out, &word, 8);
        in += 8;
        out += 8;
      } else if (left >= 4 && left < 8 && [&] {
                   std::uint32_t low, high;
                   std::memcpy(&low, in, 4);
                   std::memcpy(&high, end - 4, 4);
                   word = low | std::uint64_t{high} << (8 * (left - 4));
                   return (word & kHighBits) == 0;
                 }()) {
        std::memcpy(out, &word, 8);
        in = end;
        out += left;
      } else {
        *out++ = static_cast<char>(first);
        ++in;
      }
      continue;
    }
    // A copy of the entry, which the writes into out can't touch, so that it is read once.
    TChar character;
    const unsigned char row = kLeadRows[first];
    if (row == kNoRow || end - in == 1) {
      character = kSingleChars[first];
      ++in;
    } else {
      character = kDoubleChars[row][static_cast<unsigned char>(in[1])];
      in += 2;
    }
    std::memcpy(out, character.Bytes, 4);  // the bytes past its length are overwritten next or given back
    out += character.Length;
  }
  return out;
}

}  // namespace

char* WriteCp932AsUtf8(std::string_view text, char* out) {
  // Straight on: a call to copy the ASCII that a short text begins with would cost more than the loop.
  return ConvertText(text.data(), text.data() + text.size(), out);
}

void AppendCp932AsUtf8(std::string_view text, std::string& out) {
  const std::size_t ascii = AsciiPrefixLength(text.data(), text.size());
  out.append(text.data(), ascii);
  if (ascii == text.size()) return;
  const std::string_view rest = text.substr(ascii);
  const std::size_t start = out.size();
  out.resize(start + Cp932AsUtf8Room(rest.size()));
  char* const end = WriteCp932AsUtf8(rest, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string Cp932ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  AppendCp932AsUtf8(text, out);
  return out;
}

std::string Utf8ToCp932(std::string_view text) {
  thread_local TIconv converter("CP932", "UTF-8");
  std::string out;
  const char* in = text.data();
  std::size_t inLeft = text.size();
  if (converter.Convert(in, inLeft, out) != 0) {
    throw std::invalid_argument("no code page 932 form for the text at byte " +
                                std::to_string(text.size() - inLeft));
  }
  return out;
}

}  // namespace quillmar
