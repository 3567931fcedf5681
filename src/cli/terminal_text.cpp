/*
 * Makes text printable on one line by copying plain runs whole and replacing control characters
 * with visible escapes. The scan goes byte by byte, looking one byte ahead only where a two-byte
 * C1 control may start.
 */
#include "cli/terminal_text.h"

namespace quillmar::cli {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

void AppendEscaped(std::string_view text, std::string& out) {
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // 0xC2 also begins printable characters, such as U+00A9 (C2 A9), so it is let through here for
    // the closer test below.
    if (c >= 0x20 && c != 0x7F && c != 0xC2) continue;
    // C1 controls are U+0080-U+009F, in UTF-8 0xC2 followed by 0x80-0x9F.
    const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (!IsControl(c) && !c1) continue;
    out.append(text, plainFrom, i - plainFrom);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (c1) {
          const auto code = static_cast<unsigned char>(text[++i]);
          out += "\\u00";
          out += kHex[code >> 4];
          out += kHex[code & 0xF];
        } else {
          // The remaining C0 controls and DEL: 0x1B becomes \x1b.
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        }
    }
    plainFrom = i + 1;
  }
  out.append(text, plainFrom, text.size() - plainFrom);
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(text, out);
  return out;
}

}  // namespace quillmar::cli
