/*
 * Builds JSON string literals by copying runs of plain bytes whole and stopping only at a byte
 * that needs an escape.
 */
#include "cli/json_text.h"

namespace quillmar::cli {

void AppendJsonString(std::string_view text, std::string& json) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  json += '"';
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c != '"' && c != '\\' && byte >= 0x20) continue;
    json.append(text, plainFrom, i - plainFrom);
    // The next run starts after the escaped byte, which is written separately below.
    plainFrom = i + 1;
    if (byte >= 0x20) {
      json += '\\';
      json += c;
    } else {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 0xF];
    }
  }
  json.append(text, plainFrom, text.size() - plainFrom);
  json += '"';
}

std::string JsonString(std::string_view text) {
  std::string json;
  json.reserve(text.size() + 2);
  AppendJsonString(text, json);
  return json;
}

}  // namespace quillmar::cli
