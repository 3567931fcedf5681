// The options of one command: "--name VALUE", "--name=VALUE", "-o VALUE", flags, and the positional words
// (any word that is no option, and every word after "--").
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmar::cli {

// A wrong command line; what() is the one-line explanation shown to the user.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of a command, or with Long empty the command's positional words: what the parser needs to
// know of it and the help's line about it.
struct OptionDef {
  std::string Long{};       // without the leading "--"; empty for the positional words
  char Short = 0;           // 0 when the option has no one-letter form
  std::string Value{};      // the value's name in the help ("FILE"), empty for a flag; the words' name
  bool Repeatable = false;  // may be given more than once; otherwise a repeat is an error
  std::string Help{};       // the help line's text, wrapped when printed ('\n' breaks it); empty: no line
};

// A command: its name, and its help around the lines of its options.
struct CommandDef {
  std::string Name{};
  std::string Synopsis{};  // the usage lines and what the command does, up to the option lines
  std::vector<OptionDef> Options{};
  std::string Remarks{};  // the paragraphs after the option lines; empty for none
};

class TParsedOptions {
 public:
  bool Has(const std::string& name) const { return Values_.count(name) != 0; }
  // The option's value, none when it was not given.
  std::optional<std::string> Value(const std::string& name) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> Values(const std::string& name) const;
  // The positional words, in the order given.
  const std::vector<std::string>& Positional() const { return Positional_; }

  void Add(const std::string& name, std::string value) { Values_[name].push_back(std::move(value)); }
  void AddPositional(std::string word) { Positional_.push_back(std::move(word)); }

 private:
  std::map<std::string, std::vector<std::string>> Values_;
  std::vector<std::string> Positional_;
};

// True when args hold "--help" or "-h" before a "--".
bool AsksForHelp(const std::vector<std::string>& args);

// Parses args (the words after the command's name) against the command's options. Fails with EUsageError
// for an unknown option, a missing value, a repeated option, or a positional word where the command takes
// none, naming the command. How many positional words there may be is the command's to check.
TParsedOptions ParseOptions(const CommandDef& command, const std::vector<std::string>& args);

// The value of a required option; fails with EUsageError when it is missing, naming it as shown.
std::string RequiredValue(const std::string& command, const TParsedOptions& options, const std::string& name,
                          const std::string& shown = std::string());

// A positive decimal integer text (as for --jobs or --section); fails with EUsageError naming the option.
int PositiveNumber(const std::string& command, const std::string& option, const std::string& text);

}  // namespace quillmar::cli
