// The command line itself: help, usage errors and their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "cli/commands.h"
#include "support/cli_fixture.h"

namespace quillmar::cli {
namespace {

// Checks what the command line prints and returns for help, usage errors and the version. The
// table-driven tests call RunCli in the test's own process, with string streams in place of stdout
// and stderr, and compare the exit code and both texts. Another test reads each command's help
// back into sets of names and compares them with the command's option table, so that neither can
// change alone. The last test runs the program through the fixture instead.
struct RunResult {
  int ExitCode;
  std::string Out;
  std::string Err;
};

RunResult RunInProcess(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  TCliIo io{out, err, false, {}};
  const int code = RunCli(args, io);
  return {code, out.str(), err.str()};
}

// Help wins over a line that is otherwise incomplete: "render --archive x -h" lacks the required
// --ref and -o, yet exits with 0 and leaves stderr empty.
TEST(CliUsage, HelpGoesToStdoutWithExitCodeZero) {
  const struct {
    std::vector<std::string> Args;
    std::string Start;
  } cases[] = {
      {{"--help"}, "usage: quillmar-cli COMMAND"},
      {{"-h"}, "usage: quillmar-cli COMMAND"},
      {{"help"}, "usage: quillmar-cli COMMAND"},
      {{"help", "export"}, "usage: quillmar-cli export"},
      {{"list", "--help"}, "usage: quillmar-cli list"},
      {{"render", "--archive", "x", "-h"}, "usage: quillmar-cli render"},
      {{"export", "--bogus", "--help"}, "usage: quillmar-cli export"},
      {{"import", "--help"}, "usage: quillmar-cli import"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Start);
    const RunResult result = RunInProcess(c.Args);
    EXPECT_EQ(result.ExitCode, 0);
    // With position 0, rfind can match only at the very start, so this is a prefix test.
    EXPECT_EQ(result.Out.rfind(c.Start, 0), 0u) << result.Out;
    EXPECT_EQ(result.Err, "");
  }
  // The tool's help carries the table of exit codes.
  const std::string help = RunInProcess({"--help"}).Out;
  for (const char* line : {"\n  0  success", "\n  1  export, import, gallery: some", "\n  2  usage error", "\n  3  failure"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

// In "--section -1" the -1 is taken as the option's value, not as an unknown option. "2x" is
// refused although it begins with a digit, and "--catalog=a" and "--catalog b" count as the same
// option.
TEST(CliUsage, WrongCommandLinesAreOneLineAndExitCodeTwo) {
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{"frob"}, "quillmar-cli: 'frob' is not a command (see 'quillmar-cli --help')"},
      {{"help", "frob"}, "quillmar-cli: 'frob' is not a command (see 'quillmar-cli --help')"},
      {{"list", "--frob"}, "quillmar-cli list: unknown option '--frob' (see 'quillmar-cli list --help')"},
      {{"list", "-x"}, "quillmar-cli list: unknown option '-x' (see 'quillmar-cli list --help')"},
      {{"list", "extra"}, "quillmar-cli list: unexpected argument 'extra' (see 'quillmar-cli list --help')"},
      {{"list", "--catalog"}, "quillmar-cli list: option '--catalog' needs a value"},
      {{"list", "--json=yes"}, "quillmar-cli list: option '--json' takes no value"},
      {{"list", "--catalog=a", "--catalog", "b"}, "quillmar-cli list: option '--catalog' given twice"},
      {{"render", "--ref", "1", "-o", "x.bmp"},
       "quillmar-cli render: option '--archive' is required (see 'quillmar-cli render --help')"},
      {{"render", "--archive", "a", "--ref", "1"},
       "quillmar-cli render: option '-o' is required (see 'quillmar-cli render --help')"},
      {{"render", "--archive", "a", "-o", "x.bmp"},
       "quillmar-cli render: option '--ref' is required (see 'quillmar-cli render --help')"},
      {{"export"}, "quillmar-cli export: option '--archive' is required (see 'quillmar-cli export --help')"},
      {{"export", "--archive", "a", "--jobs", "0"},
       "quillmar-cli export: option '--jobs' needs a positive number, not '0'"},
      {{"export", "--archive", "a", "--jobs=2x"},
       "quillmar-cli export: option '--jobs' needs a positive number, not '2x'"},
      {{"export", "--archive", "a", "--section", "-1"},
       "quillmar-cli export: option '--section' needs a positive number, not '-1'"},
      {{"export", "--archive", "a", "--format", "gif"},
       "quillmar-cli export: option '--format' is bmp or png, not 'gif'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Err);
    const RunResult result = RunInProcess(c.Args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Err, c.Err + "\n");
    EXPECT_EQ(result.Out, "");
  }
  // Without a command the help goes to stderr.
  const RunResult bare = RunInProcess({});
  EXPECT_EQ(bare.ExitCode, 2);
  EXPECT_EQ(bare.Err.rfind("usage: quillmar-cli COMMAND", 0), 0u);
}

// The help's lines up to its first blank line: the usage.
std::vector<std::string> UsageWords(const std::string& help) {
  // Without a blank line find gives npos and the whole help is taken. Splitting on white space
  // also joins usage lines that wrap.
  std::istringstream lines(help.substr(0, help.find("\n\n")));
  std::vector<std::string> words;
  for (std::string word; lines >> word;) words.push_back(word);
  return words;
}

// Each option of a command is in its help twice: in the usage, by one of its names and followed by a
// value exactly when it takes one, and on an option line of its own; and nothing else is.
TEST(CliUsage, EachCommandsHelpNamesExactlyTheOptionsOfItsTable) {
  // This list is kept by hand; a command that the tool's help names but this list lacks fails the
  // comparison of the two sets below.
  const CommandDef* const commands[] = {&ListCommand(),   &RenderCommand(),  &ExportCommand(),
                                        &ImportCommand(), &ExtractCommand(), &GalleryCommand()};
  // The tool's list of commands is this one.
  std::set<std::string> listed;
  const std::string tool = RunInProcess({"--help"}).Out;
  // 11 is the length of the heading with its two line breaks, so the block begins at the first
  // command's line.
  const std::string block = tool.substr(tool.find("\ncommands:\n") + 11);
  std::istringstream blockLines(block.substr(0, block.find("\n\n")));
  // The name runs from column 2 to the next space: "  list  text" gives "list". A description
  // wrapped onto a deeper indented line would add an empty name and fail the test.
  for (std::string line; std::getline(blockLines, line);)
    listed.insert(line.substr(2, line.find(' ', 2) - 2));
  std::set<std::string> defined;
  for (const CommandDef* command : commands) defined.insert(command->Name);
  EXPECT_EQ(listed, defined);

  for (const CommandDef* command : commands) {
    SCOPED_TRACE(command->Name);
    const RunResult result = RunInProcess({command->Name, "--help"});
    ASSERT_EQ(result.ExitCode, 0);
    const std::string& help = result.Out;
    std::set<std::string> table;      // every name, "--catalog" and "-o"
    std::set<std::string> withValue;  // the names of the options that take one
    std::vector<std::string> positional;
    for (const OptionDef& def : command->Options) {
      // An empty Long marks a positional argument, which has only the word in Value to be found
      // by.
      if (def.Long.empty()) {
        positional.push_back(def.Value);
        continue;
      }
      std::vector<std::string> names = {"--" + def.Long};
      if (def.Short != 0) names.push_back(std::string("-") + def.Short);
      for (const std::string& name : names) {
        table.insert(name);
        if (!def.Value.empty()) withValue.insert(name);
      }
    }

    // The option lines: "  --name VALUE  text" and "  -o, --output OUT  text".
    std::set<std::string> onLines;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;  // a terminal of 80 columns shows it as it is
      if (line.rfind("  -", 0) != 0) continue;
      // Two spaces end the head: in "  -o, --output OUT  text" they are found at 18, which leaves
      // the 16 characters "-o, --output OUT". OUT is then checked against --output, the last name
      // read.
      std::istringstream head(line.substr(2, line.find("  ", 2) - 2));
      std::string name;
      for (std::string word; head >> word;) {
        if (word.back() == ',') word.pop_back();
        if (word[0] == '-') {
          name = word;
          onLines.insert(name);
        } else {
          EXPECT_EQ(withValue.count(name), 1u) << name << " is shown with the value " << word;
        }
      }
    }
    EXPECT_EQ(onLines, table);

    // The usage: each option by one of its names at least, its value after it exactly when it takes one.
    const std::vector<std::string> usage = UsageWords(help);
    std::set<std::string> inUsage;
    for (std::size_t i = 0; i < usage.size(); ++i) {
      std::string word = usage[i];
      if (word[0] == '[') word.erase(0, 1);
      if (word[0] != '-') continue;
      // This must be noted before the next line cuts the bracket off. "[--jobs N]" arrives as
      // "[--jobs" and "N]": not closed, so N] counts as its value. "[--json]" is closed, so a word
      // after it is not mistaken for a value.
      const bool closed = word.find(']') != std::string::npos;
      word = word.substr(0, word.find(']'));
      EXPECT_EQ(table.count(word), 1u) << word << " is in the usage but not in the table";
      const bool valueFollows =
          !closed && i + 1 < usage.size() && usage[i + 1][0] != '-' && usage[i + 1][0] != '[';
      EXPECT_EQ(valueFollows, withValue.count(word) == 1) << word;
      inUsage.insert(word);
    }
    for (const OptionDef& def : command->Options) {
      if (def.Long.empty()) continue;
      // One name is enough, since the usage may show "-o" alone. For an option without a short
      // name the second lookup is "-" and a NUL character, which matches no word of the usage.
      EXPECT_TRUE(inUsage.count("--" + def.Long) != 0 || inUsage.count(std::string("-") + def.Short) != 0)
          << def.Long << " is in the table but not in the usage";
    }
    // The match is on a whole word, so a positional argument written in brackets would not be
    // found.
    for (const std::string& name : positional) {
      EXPECT_NE(std::find(usage.begin(), usage.end(), name), usage.end()) << name;
    }
  }
}

// The qualified testing::RunCli is the fixture's, which takes a working directory; a plain RunCli
// here would be the in-process one.
TEST(CliUsage, ProgramExitsWithTheCodeAndWritesTheLine) {
  testing::TTempDir dir;
  const testing::ProcessResult usage = testing::RunCli({"list", "--frob"}, dir.Path());
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_EQ(usage.Err, "quillmar-cli list: unknown option '--frob' (see 'quillmar-cli list --help')\n");
  const testing::ProcessResult version = testing::RunCli({"--version"}, dir.Path());
  EXPECT_EQ(version.ExitCode, 0);
  // Only the prefix is compared, so a new version number does not break the test.
  EXPECT_EQ(version.Out.rfind("quillmar-cli ", 0), 0u);
}

}  // namespace
}  // namespace quillmar::cli
