#include "platform/cp932.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace quillmar {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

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

// The UTF-8 form of every character of the code page, read from iconv: a text then converts by table, a
// few times faster than through iconv's steps, which matters for a listing of many short texts. The
// double-byte characters are read a lead byte's row at a time, when a text first uses that lead byte: a
// window's catalogue of a few names needs a few of the 60 rows, and reading them all took 0.9 ms of its
// start-up.
class TCp932Table {
 public:
  // What one byte or pair of bytes becomes: UTF-8 of up to four bytes, copied whole, of which Length
  // count. A byte or pair that is no character of the code page becomes U+FFFD. A refused pair whose second
  // byte is ASCII becomes U+FFFD and that byte, which stands for itself, so that a pair always takes two.
  struct alignas(8) TChar {
    char Bytes[4] = {kReplacement[0], kReplacement[1], kReplacement[2], '\0'};
    std::uint8_t Length = 3;
  };

  TCp932Table() : Converter_("UTF-8", "CP932") {
    std::string bytes;
    std::vector<TChar*> slots;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      if (IsLeadByte(static_cast<unsigned char>(byte))) continue;
      bytes += static_cast<char>(byte);
      slots.push_back(&Single_[byte]);
    }
    Fill(Converter_, bytes, 1, slots);
  }

  const TChar& Single(unsigned char byte) const { return Single_[byte]; }
  // The character of a trail byte in a lead byte's row (kLeadRows), once that row is read.
  const TChar& Double(unsigned char row, unsigned char trail) const { return Double_[row][trail]; }

  // The rows read so far, one bit per lead byte (RowBit). A conversion takes them once and asks again only
  // for a row that it lacks, so that converting a character costs no synchronisation.
  std::uint64_t RowsRead() const { return RowsRead_.load(std::memory_order_acquire); }
  static std::uint64_t RowBit(unsigned char row) { return std::uint64_t{1} << row; }

  // Reads the row of lead unless another thread has; returns the rows read now. The lock gives the converter
  // and the row to one thread at a time.
  std::uint64_t ReadRow(unsigned char lead) {
    const std::lock_guard<std::mutex> hold(RowLock_);
    const std::uint64_t read = RowsRead_.load(std::memory_order_relaxed);
    const std::uint64_t bit = RowBit(kLeadRows[lead]);
    if ((read & bit) != 0) return read;
    std::string bytes;
    std::vector<TChar*> slots;
    TChar* const row = Double_[kLeadRows[lead]];
    for (unsigned trail = 0; trail < 0x80; ++trail) {
      row[trail].Bytes[3] = static_cast<char>(trail);
      row[trail].Length = 4;
    }
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      bytes += static_cast<char>(lead);
      bytes += static_cast<char>(trail);
      slots.push_back(&row[trail]);
    }
    Fill(Converter_, bytes, 2, slots);
    RowsRead_.store(read | bit, std::memory_order_release);
    return read | bit;
  }

 private:
  // Converts the sequences of width bytes in bytes, one per slot, as few calls as the invalid ones allow:
  // each sequence is one character, so the UTF-8 that comes out splits into the slots in order.
  static void Fill(TIconv& converter, const std::string& bytes, std::size_t width,
                   const std::vector<TChar*>& slots) {
    const char* in = bytes.data();
    std::size_t inLeft = bytes.size();
    std::size_t slot = 0;
    for (;;) {
      std::string out;
      const char* from = in;
      const int error = converter.Convert(in, inLeft, out);
      const std::size_t converted = static_cast<std::size_t>(in - from) / width;
      std::size_t at = 0;
      for (std::size_t i = 0; i < converted && at < out.size(); ++i) {
        const auto first = static_cast<unsigned char>(out[at]);
        const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
        if (length <= 3 && at + length <= out.size()) {
          slots[slot + i]->Length = static_cast<std::uint8_t>(length);
          std::memcpy(slots[slot + i]->Bytes, out.data() + at, length);
        }
        at += length;
      }
      slot += converted;
      if (error == 0 || inLeft < width) return;
      in += width;  // the sequence that iconv refused stays without a character
      inLeft -= width;
      ++slot;
    }
  }

  std::mutex RowLock_;
  TIconv Converter_;
  std::atomic<std::uint64_t> RowsRead_ = 0;
  TChar Single_[256];
  TChar Double_[60][256];
};

TCp932Table& Table() {
  static TCp932Table table;
  return table;
}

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

// Converts text from in on into put until its end or until a lead byte whose row is not among rowsRead;
// returns where it stopped. Each byte has room for three at put, and one more. Calls nothing, so that the
// loop keeps its values in registers.
const char* ConvertReadRows(const TCp932Table& table, std::uint64_t rowsRead, const char* in, const char* end,
                            char*& put) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  char* out = put;
  while (in < end) {
    const auto first = static_cast<unsigned char>(*in);
    if (first < 0x80) {
      // Code page 932 keeps ASCII as it is (0x5C is the backslash): eight bytes at a time where they are.
      std::uint64_t word;
      if (end - in >= 8 && (std::memcpy(&word, in, 8), (word & kHighBits) == 0)) {
        std::memcpy(out, &word, 8);
        in += 8;
        out += 8;
      } else {
        *out++ = static_cast<char>(first);
        ++in;
      }
      continue;
    }
    // A copy of the entry, which the writes into out can't touch, so that it is read once.
    TCp932Table::TChar character;
    const unsigned char row = kLeadRows[first];
    if (row == kNoRow || end - in == 1) {
      character = table.Single(first);
      ++in;
    } else {
      if ((rowsRead & TCp932Table::RowBit(row)) == 0) break;
      character = table.Double(row, static_cast<unsigned char>(in[1]));
      in += 2;
    }
    std::memcpy(out, character.Bytes, 4);  // the bytes past its length are overwritten next or given back
    out += character.Length;
  }
  put = out;
  return in;
}

}  // namespace

char* WriteCp932AsUtf8(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  // Code page 932 keeps ASCII as it is (0x5C is the backslash): a text of ASCII alone needs no table.
  const std::size_t ascii = AsciiPrefixLength(in, text.size());
  std::memcpy(out, in, ascii);
  out += ascii;
  in += ascii;
  if (in == end) return out;
  TCp932Table& table = Table();
  for (;;) {
    in = ConvertReadRows(table, table.RowsRead(), in, end, out);
    if (in == end) return out;
    table.ReadRow(static_cast<unsigned char>(*in));
  }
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
