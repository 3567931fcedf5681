// The help of a command, made from its option table, and the one rule that wraps the help's lines.
#pragma once

#include <cstddef>
#include <string>

#include "cli/arguments.h"

namespace quillmar::cli {

// The command's help: its synopsis, a line for each option that has a text (its name, then the text
// wrapped under the options' column), and its remarks after a blank line.
std::string HelpText(const CommandDef& command);

// The option's name as the help writes it: "--catalog FILE", "-o, --output OUT", or for the positional
// words their name.
std::string OptionName(const OptionDef& def);

// head followed by text wrapped to the help's 79 columns, every line after the first indented to column;
// the text starts at column on head's line, or two blanks after a wider head. A '\n' in text breaks the
// line, and blanks after it indent that line further.
std::string HangingText(const std::string& head, std::size_t column, const std::string& text);

}  // namespace quillmar::cli
