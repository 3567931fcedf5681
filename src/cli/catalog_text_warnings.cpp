/*
 * Looks for two traits of a catalogue's text that change how its lines are read, and prints a
 * warning line for each one found. A text held in memory is searched as a whole, while
 * TCatalogTextWatch sees one line at a time and keeps flags between calls, so its lines must come
 * in order from the first.
 */
#include "cli/catalog_text_warnings.h"

#include <cstring>

#include "cli/terminal_text.h"

namespace quillmar::cli {

namespace {

bool StartsWithByteOrderMark(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF");
}

bool HasLoneLf(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* lf = static_cast<const char*>(std::memchr(begin, '\n', text.size())); lf != nullptr;
       lf = static_cast<const char*>(std::memchr(lf + 1, '\n', static_cast<std::size_t>(end - lf - 1)))) {
    // An LF at the very start has no byte before it: it counts as alone, and lf[-1] must not be
    // read.
    if (lf == begin || lf[-1] != '\r') return true;
  }
  return false;
}

std::string LoneLfWarning(const std::string& path) {
  return "quillmar-cli: warning: " + Escaped(path) +
         " has line ends of LF alone; only CR ends a line, so its lines run together\n";
}

std::string ByteOrderMarkWarning(const std::string& path) {
  return "quillmar-cli: warning: " + Escaped(path) +
         " begins with a UTF-8 byte order mark, which is read as part of its first line\n";
}

void Print(std::ostream& err, const std::string& lines) {
  err.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

}  // namespace

void WarnAboutCatalogText(const std::string& path, std::string_view text, std::ostream& err) {
  std::string lines;
  if (HasLoneLf(text)) lines += LoneLfWarning(path);
  if (StartsWithByteOrderMark(text)) lines += ByteOrderMarkWarning(path);
  Print(err, lines);
}

void TCatalogTextWatch::Line(std::string_view line) {
  std::string lines;
  if (!SawLoneLf_ && line.find('\n') != std::string_view::npos) {
    SawLoneLf_ = true;
    lines += LoneLfWarning(Path_);
  }
  // The mark matters only at the start of the text, so the flag is cleared after the first line
  // whether or not it had one.
  if (FirstLine_ && StartsWithByteOrderMark(line)) lines += ByteOrderMarkWarning(Path_);
  FirstLine_ = false;
  if (!lines.empty()) Err_.Write(lines);
}

}  // namespace quillmar::cli
