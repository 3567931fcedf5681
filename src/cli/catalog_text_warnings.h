// Warnings about a catalogue whose text the load reads, but not as its writer meant: line ends of LF alone
// (the load ends lines at CR, so such a file is one long line) and a UTF-8 byte order mark (which becomes
// part of the first line, so a section header there is not one).
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/cli_stream.h"

namespace quillmar::cli {

// Prints one warning line on err for each of the two that text, the catalogue at path as the load read it,
// shows. Never fails.
void WarnAboutCatalogText(const std::string& path, std::string_view text, std::ostream& err);

// The same warnings for a catalogue read line by line: each is printed once, when the first line that shows
// it is handed to Line (any LF inside a line is one that does not follow a CR).
class TCatalogTextWatch {
 public:
  TCatalogTextWatch(const std::string& path, TCliStream& err) : Path_(path), Err_(err) {}
  // Looks at the next line of the text, without its line end. Never fails.
  void Line(std::string_view line);

 private:
  const std::string& Path_;
  TCliStream& Err_;
  bool FirstLine_ = true;
  bool SawLoneLf_ = false;
};

}  // namespace quillmar::cli
