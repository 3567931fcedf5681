#include "cli/help_text.h"

#include <algorithm>
#include <sstream>

namespace quillmar::cli {

namespace {

// The widest line of a help; a terminal of 80 columns shows it without wrapping it again.
constexpr std::size_t kHelpWidth = 79;
// Where the text of an option line starts: after "  --catalog FILE  ", the widest name that most
// commands have.
constexpr std::size_t kOptionColumn = 18;

}  // namespace

std::string OptionName(const OptionDef& def) {
  if (def.Long.empty()) return def.Value;
  std::string name = def.Short != 0 ? std::string{'-', def.Short, ',', ' '} : std::string();
  name += "--" + def.Long;
  if (!def.Value.empty()) name += " " + def.Value;
  return name;
}

std::string HangingText(const std::string& head, std::size_t column, const std::string& text) {
  std::string out;
  std::string line = head;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part);) {
    const std::size_t blanks = part.find_first_not_of(' ');
    if (blanks == std::string::npos) continue;
    const std::size_t indent = column + blanks;
    // Where the words of the line being filled begin.
    std::size_t start = line.empty() ? indent : std::max(indent, line.size() + 2);
    line.resize(start, ' ');
    std::istringstream words(part);
    for (std::string word; words >> word;) {
      if (line.size() > start && line.size() + 1 + word.size() > kHelpWidth) {
        out += line + '\n';
        line.assign(indent, ' ');
        start = indent;
      }
      if (line.size() > start) line += ' ';
      line += word;
    }
    out += line + '\n';
    line.clear();
  }
  if (!line.empty()) out += line + '\n';  // a head without text
  return out;
}

std::string HelpText(const CommandDef& command) {
  std::string text = command.Synopsis;
  for (const OptionDef& def : command.Options) {
    if (!def.Help.empty()) text += HangingText("  " + OptionName(def), kOptionColumn, def.Help);
  }
  if (!command.Remarks.empty()) text += "\n" + command.Remarks;
  return text;
}

}  // namespace quillmar::cli
