/*
 * Turns a command's words into named values and positional words, checked against the options the
 * command declares. ParseOptions walks the words once from left to right, looks each option up by
 * its long or short form and files its value under the long name, so later lookups need only that
 * name. The values are then read through Value, Values or RequiredValue, and PositiveNumber
 * converts such a text to a number. Failures are thrown as EUsageError, with a message that starts
 * with the tool's and the command's name.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>

namespace quillmar::cli {

namespace {

std::string SeeHelp(const std::string& command) {
  return " (see 'quillmar-cli " + command + " --help')";
}

const OptionDef* FindLong(const std::vector<OptionDef>& known, const std::string& name) {
  for (const OptionDef& def : known) {
    // The entry for the positional words has an empty Long; it must not match an option written
    // without a name, as in "--=x".
    if (!def.Long.empty() && def.Long == name) return &def;
  }
  return nullptr;
}

const OptionDef* FindShort(const std::vector<OptionDef>& known, char letter) {
  for (const OptionDef& def : known) {
    if (def.Short != 0 && def.Short == letter) return &def;
  }
  return nullptr;
}

// True when arg is written as an option: "--name", "--name=VALUE", "-x", "-xVALUE".
bool LooksLikeOption(const std::string& arg) {
  // A lone "-" is too short for either form and so counts as a positional word.
  return (arg.rfind("--", 0) == 0 && arg.size() > 2) || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

}  // namespace

std::optional<std::string> TParsedOptions::Value(const std::string& name) const {
  const auto it = Values_.find(name);
  if (it == Values_.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

std::vector<std::string> TParsedOptions::Values(const std::string& name) const {
  const auto it = Values_.find(name);
  return it == Values_.end() ? std::vector<std::string>() : it->second;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

TParsedOptions ParseOptions(const CommandDef& command, const std::vector<std::string>& args) {
  const std::string& name = command.Name;
  const std::vector<OptionDef>& known = command.Options;
  const bool takesPositional =
      std::any_of(known.begin(), known.end(), [](const OptionDef& def) { return def.Long.empty(); });
  TParsedOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" every word is positional, also one that begins with '-' (a file named "-x").
    if (arg == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || !LooksLikeOption(arg)) {
      if (!takesPositional) {
        throw EUsageError("quillmar-cli " + name + ": unexpected argument '" + arg + "'" + SeeHelp(name));
      }
      options.AddPositional(arg);
      continue;
    }
    const OptionDef* def = nullptr;
    std::string shown;  // the option as the user wrote it, for messages
    std::optional<std::string> inlineValue;
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      // In "--jobs=4" the '=' is at 6, so the name is the 4 characters from 2, "jobs", and the
      // value is "4"; "--jobs=" gives an empty value, which still counts as given.
      const std::string longName =
          arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      shown = "--" + longName;
      if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);
      def = FindLong(known, longName);
    } else {
      shown = arg.substr(0, 2);
      if (arg.size() > 2) inlineValue = arg.substr(2);
      def = FindShort(known, arg[1]);
    }
    if (def == nullptr) {
      throw EUsageError("quillmar-cli " + name + ": unknown option '" + shown + "'" + SeeHelp(name));
    }
    // Both forms are filed under the long name, so "-o a --output b" is a repeat too.
    if (!def->Repeatable && options.Has(def->Long)) {
      throw EUsageError("quillmar-cli " + name + ": option '" + shown + "' given twice");
    }
    std::string value;
    if (!def->Value.empty()) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next word is taken as it stands, even when it begins with '-'; advancing i keeps the
        // loop from parsing it again.
        value = args[++i];
      } else {
        throw EUsageError("quillmar-cli " + name + ": option '" + shown + "' needs a value");
      }
    } else if (inlineValue) {
      throw EUsageError("quillmar-cli " + name + ": option '" + shown + "' takes no value");
    }
    // A flag is stored with an empty value, which is enough for Has.
    options.Add(def->Long, std::move(value));
  }
  return options;
}

std::string RequiredValue(const std::string& command, const TParsedOptions& options, const std::string& name,
                          const std::string& shown) {
  const std::optional<std::string> value = options.Value(name);
  if (!value) {
    throw EUsageError("quillmar-cli " + command + ": option '" + (shown.empty() ? "--" + name : shown) +
                      "' is required" + SeeHelp(command));
  }
  return *value;
}

int PositiveNumber(const std::string& command, const std::string& option, const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that is no digit, so "12x" leaves ptr before end; a
  // number too large for int sets error, and "-3" parses but is below 1.
  if (text.empty() || error != std::errc() || ptr != end || value < 1) {
    throw EUsageError("quillmar-cli " + command + ": option '--" + option +
                      "' needs a positive number, not '" + text + "'");
  }
  return value;
}

}  // namespace quillmar::cli
