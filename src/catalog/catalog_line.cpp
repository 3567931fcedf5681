/*
 * Tells a line's kind by its first byte; the parts hold only as long as the line's bytes.
 */
#include "catalog/catalog_line.h"

#include <algorithm>

#include "platform/cp932.h"

namespace quillmar {

TCatalogLine ParseCatalogLine(std::string_view line) {
  TCatalogLine parsed;
  if (!line.empty() && line[0] == '[') {
    parsed.Kind = CatalogLineKind::Header;
    const std::string_view body = line.substr(1);
    // 0x5D can also be the second byte of a double-byte character, where a plain find would stop
    // too early.
    const std::size_t close = FindCp932Byte(body, ']');
    if (close != std::string_view::npos) parsed.Caption = body.substr(0, close);
    return parsed;
  }
  if (!line.empty() && line[0] == ';') {
    parsed.Kind = CatalogLineKind::Comment;
    return parsed;
  }
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    // Empty but still pointing into line, since the loader computes positions from data().
    parsed.Ref = line.substr(0, 0);
    parsed.Name = line.substr(0, std::min(line.size(), kMaxNameBytes));
  } else {
    parsed.Ref = line.substr(0, blank);
    parsed.Name = line.substr(blank + 1, std::min(line.size() - blank - 1, kMaxNameBytes));
  }
  return parsed;
}

}  // namespace quillmar
