#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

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

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool IsCp932LeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::size_t FindCp932Byte(std::string_view text, char wanted) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == wanted) return i;
    if (IsCp932LeadByte(static_cast<unsigned char>(text[i]))) ++i;  // its second byte never matches
  }
  return std::string_view::npos;
}

std::string Cp932ToUtf8(std::string_view text) {
  // Code page 932 keeps ASCII as it is (0x5C is the backslash), so most texts need no conversion.
  if (IsAscii(text)) return std::string(text);
  thread_local TIconv converter("UTF-8", "CP932");
  std::string out;
  out.reserve(text.size() * 3 / 2);
  const char* in = text.data();
  std::size_t inLeft = text.size();
  while (converter.Convert(in, inLeft, out) != 0) {
    out += kReplacement;
    // A lead byte takes its second byte along into the replacement unless that byte is ASCII, which then
    // stands for itself; a cut character at the end takes what is left.
    const auto first = static_cast<unsigned char>(in[0]);
    std::size_t skip = 1;
    if (IsCp932LeadByte(first) && inLeft >= 2 && static_cast<unsigned char>(in[1]) >= 0x80) skip = 2;
    in += skip;
    inLeft -= skip;
  }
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
