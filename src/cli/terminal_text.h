// Texts from the catalogue or the archive as they may reach a terminal: one line, no control characters.
#pragma once

#include <string>
#include <string_view>

namespace quillmar::cli {

// text (UTF-8) with every control character written out: \n, \r, \t, \0 and the like as such, the others as
// \xHH (C0 and DEL) or \u00HH (C1, U+0080-U+009F); everything else as it is. Appends to out.
void AppendEscaped(std::string_view text, std::string& out);
std::string Escaped(std::string_view text);

}  // namespace quillmar::cli
