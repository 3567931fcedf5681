// JSON string literals for the list command's --json lines.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::cli {

// text (valid UTF-8) as a JSON string literal, quotes included: '"' and '\' escaped, control characters
// as \u00XX, everything else as it is.
std::string JsonString(std::string_view text);
// The same, appended to out.
void AppendJsonString(std::string_view text, std::string& out);

}  // namespace quillmar::cli
