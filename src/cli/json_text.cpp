#include "cli/json_text.h"

namespace quillmar::cli {

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string json;
  json.reserve(text.size() + 2);
  json += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 0xF];
    } else {
      json += c;
    }
  }
  json += '"';
  return json;
}

}  // namespace quillmar::cli
