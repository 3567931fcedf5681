/*
 * Escapes text for HTML, for JSON strings and for relative addresses, adding to the end of the
 * caller's string. The HTML and JSON writers copy runs of plain bytes whole: they put out the run
 * before each byte that needs escaping, then its replacement, and the last run after the loop.
 * Bytes are tested as unsigned char, so those of UTF-8 sequences count as 128 to 255, not as
 * negative numbers.
 */
#include "gallery/web_text.h"

#include <array>
#include <charconv>

namespace quillmar {

namespace {

const char kHex[] = "0123456789ABCDEF";
const char kLowerHex[] = "0123456789abcdef";

void AppendControl(unsigned char c, std::string& out) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\x";
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 15];
  }
}

// The bytes that a JSON string of the page escapes: quotes, backslashes, controls, < > &, and 0xE2, the
// first byte of U+2028 and U+2029.
constexpr std::array<bool, 256> kJsonAttention = [] {
  std::array<bool, 256> attention{};
  for (int c = 0; c < 0x20; ++c) attention[c] = true;
  for (const unsigned char c : {'"', '\\', '<', '>', '&'}) attention[c] = true;
  // 0xE2 only asks for a closer look, since it begins many other characters too.
  attention[0x7F] = attention[0xE2] = true;
  return attention;
}();

}  // namespace

void AppendHtmlText(std::string_view text, std::string& out) {
  std::size_t plain = 0;  // the start of the run of bytes that go as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* reference = nullptr;
    switch (c) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '"':
        reference = "&quot;";
        break;
      case '\'':
        reference = "&#39;";
        break;
      default:
        // Goes on with the loop, leaving the byte in the run; a control falls through with
        // reference still null.
        if (c >= 0x20 && c != 0x7F) continue;
    }
    out.append(text, plain, i - plain);
    plain = i + 1;
    if (reference) {
      out += reference;
    } else {
      AppendControl(c, out);
    }
  }
  // After an escaped last byte, plain equals the size, which append accepts and adds nothing for.
  out.append(text, plain);
}

void AppendSafeJsonString(std::string_view text, std::string& out) {
  out += '"';
  std::size_t plain = 0;  // the start of the run of bytes that go as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kJsonAttention[c]) continue;
    const bool escaped = c != 0xE2;
    // The length test comes first, so a sequence cut off at the end is not read past.
    const bool separator =
        !escaped && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9);
    if (!separator && !escaped) continue;
    out.append(text, plain, i - plain);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (escaped) {
      out += "\\u00";
      out += kLowerHex[c >> 4];
      out += kLowerHex[c & 15];
    } else {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Steps over the separator's other two bytes, so that the next run starts after them.
      i += 2;
    }
    plain = i + 1;
  }
  out.append(text, plain);
  out += '"';
}

void AppendPercentEncodedPath(std::string_view path, std::string& out) {
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      // '%' is encoded too, so a path already encoded would be encoded twice.
      const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(encoded, 3);
    }
  }
}

void AppendDecimal(long long value, std::string& out) {
  // A 64-bit value takes at most 20 characters with its sign, so the conversion can't run out of
  // room.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end.ptr);
}

std::string PercentEncodedPath(std::string_view path) {
  std::string out;
  // No byte grows to more than three, so out never reallocates.
  out.reserve(path.size() * 3);
  AppendPercentEncodedPath(path, out);
  return out;
}

}  // namespace quillmar
