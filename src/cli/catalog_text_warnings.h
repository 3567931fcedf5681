// Warnings about a catalogue whose text the load reads, but not as its writer meant: line ends of LF alone
// (the load ends lines at CR, so such a file is one long line) and a UTF-8 byte order mark (which becomes
// part of the first line, so a section header there is not one).
#pragma once

#include <ostream>
#include <string>

namespace quillmar::cli {

// Prints one warning line on err for each of the two that the catalogue at path shows. Never fails: a file
// that can't be read (or is no regular file) gives no warning.
void WarnAboutCatalogText(const std::string& path, std::ostream& err);

}  // namespace quillmar::cli
