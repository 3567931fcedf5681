// cp932_table_generator OUTPUT: writes the code page 932 table that the conversion for display uses, as
// glibc's iconv converts each character of the code page alone. The build runs it, so that no program has
// to open the converter (and load its module) before it can show a text.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsLeadByte(unsigned byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// iconv's UTF-8 for bytes converted alone, or "" when it refuses them or leaves a part of them.
std::string ConvertAlone(iconv_t cd, const std::string& bytes) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof out;
  const bool whole =
      iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  return whole ? std::string(out, static_cast<std::size_t>(outPtr - out)) : std::string();
}

// One entry: its four bytes (those past the length are zero) and the length.
std::string Entry(const std::string& utf8) {
  std::string text = "{{";
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned byte = i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    text += hex;
    if (i < 3) text += ",";
  }
  return text + "}," + std::to_string(utf8.size()) + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cp932_table_generator OUTPUT\n");
    return 2;
  }
  const iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "cp932_table_generator: iconv can't convert from CP932 to UTF-8\n");
    return 1;
  }
  std::string text =
      "// Made by cp932_table_generator from glibc's iconv: each byte and pair of bytes of code page 932 as\n"
      "// UTF-8, converted alone.\n"
      "constexpr TChar kSingleChars[256] = {\n";
  // A single byte that is no character (ASCII is never looked up, a lead byte only at a text's end) becomes
  // U+FFFD.
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::string utf8;
    if (byte >= 0x80 && !IsLeadByte(byte)) utf8 = ConvertAlone(cd, std::string(1, static_cast<char>(byte)));
    if (utf8.empty() || utf8.size() > 4) utf8 = kReplacement;
    text += Entry(utf8) + (byte % 8 == 7 ? ",\n" : ",");
  }
  text +=
      "};\n\n// The rows of the lead bytes in order (kLeadRows), each by its second byte.\n"
      "constexpr TChar kDoubleChars[60][256] = {\n";
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!IsLeadByte(lead)) continue;
    text += "{\n";
    for (unsigned trail = 0; trail < 256; ++trail) {
      std::string utf8 = ConvertAlone(cd, std::string{static_cast<char>(lead), static_cast<char>(trail)});
      // A refused pair is one replacement, and its second byte when that is ASCII, which stands for itself.
      if (utf8.empty() || utf8.size() > 4) {
        utf8 = kReplacement;
        if (trail < 0x80) utf8 += static_cast<char>(trail);
      }
      text += Entry(utf8) + (trail % 8 == 7 ? ",\n" : ",");
    }
    text += "},\n";
  }
  text += "};\n";
  iconv_close(cd);

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cp932_table_generator: can't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
