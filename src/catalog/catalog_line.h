// What one line of the catalogue is: a section header, a comment or an entry.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillmar {

enum class CatalogLineKind { Header, Comment, Entry };

// The parts of a line, as views into it. A header's caption runs from after the "[" to the first "]" that
// is a character of its own (empty without one). An entry's first blank splits the reference from the name
// (a line without one is all name, with an empty reference); the name is cut at kMaxNameBytes bytes.
struct TCatalogLine {
  CatalogLineKind Kind = CatalogLineKind::Entry;
  std::string_view Caption;
  std::string_view Name;
  std::string_view Ref;
};

// An entry's name keeps at most this many bytes (a cut may fall inside a double-byte character).
inline constexpr std::size_t kMaxNameBytes = 100;

// The kind and parts of one line, without its line end.
TCatalogLine ParseCatalogLine(std::string_view line);

}  // namespace quillmar
