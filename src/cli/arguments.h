// The options of one command: "--name VALUE", "--name=VALUE", "-o VALUE", and flags.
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

struct OptionDef {
  std::string Long;  // without the leading "--"
  char Short = 0;    // 0 when the option has no one-letter form
  bool TakesValue = false;
  bool Repeatable = false;  // may be given more than once; otherwise a repeat is an error
};

class TParsedOptions {
 public:
  bool Has(const std::string& name) const { return Values_.count(name) != 0; }
  // The option's value, none when it was not given.
  std::optional<std::string> Value(const std::string& name) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> Values(const std::string& name) const;

  void Add(const std::string& name, std::string value) { Values_[name].push_back(std::move(value)); }

 private:
  std::map<std::string, std::vector<std::string>> Values_;
};

// True when args hold "--help" or "-h" before a "--".
bool AsksForHelp(const std::vector<std::string>& args);

// Parses args (the words after the command's name) against the known options. Fails with EUsageError for
// an unknown option, a missing value, a repeated option or a word that is not an option, naming command.
TParsedOptions ParseOptions(const std::string& command, const std::vector<OptionDef>& known,
                            const std::vector<std::string>& args);

// The value of a required option; fails with EUsageError when it is missing, naming it as shown.
std::string RequiredValue(const std::string& command, const TParsedOptions& options, const std::string& name,
                          const std::string& shown = std::string());

// A positive decimal integer text (as for --jobs or --section); fails with EUsageError naming the option.
int PositiveNumber(const std::string& command, const std::string& option, const std::string& text);

}  // namespace quillmar::cli
