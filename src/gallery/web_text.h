// Text put into the page and its manifest: escaped for HTML, for JSON (also inside HTML) and for addresses.
#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// Appends text (UTF-8) as HTML character data or attribute value: & < > " ' as references, and control
// characters written out as \n, \t, \xNN, so a name shows every byte it has and never becomes markup.
void AppendHtmlText(std::string_view text, std::string& out);

// Appends text (UTF-8) as a JSON string with its quotes; < > & and U+2028/U+2029 are escaped as well, so
// the string can also stand inside a page's script.
void AppendSafeJsonString(std::string_view text, std::string& out);

// A relative address of a file: every byte but the unreserved ones (letters, digits, - . _ ~) and the
// slashes between folders percent-encoded, so no name can end the attribute, start a query or a fragment,
// or name another scheme. AppendPercentEncodedPath appends the same to out.
std::string PercentEncodedPath(std::string_view path);
void AppendPercentEncodedPath(std::string_view path, std::string& out);

// Appends value in decimal.
void AppendDecimal(long long value, std::string& out);

}  // namespace quillmar
