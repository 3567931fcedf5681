// The command line itself: help, usage errors and their exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/cli.h"
#include "support/cli_fixture.h"

namespace quillmar::cli {
namespace {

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
    EXPECT_EQ(result.Out.rfind(c.Start, 0), 0u) << result.Out;
    EXPECT_EQ(result.Err, "");
  }
  // The tool's help carries the table of exit codes.
  const std::string help = RunInProcess({"--help"}).Out;
  for (const char* line : {"\n  0  success", "\n  1  export, import, gallery: some", "\n  2  usage error", "\n  3  failure"}) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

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

TEST(CliUsage, ProgramExitsWithTheCodeAndWritesTheLine) {
  testing::TTempDir dir;
  const testing::ProcessResult usage = testing::RunCli({"list", "--frob"}, dir.Path());
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_EQ(usage.Err, "quillmar-cli list: unknown option '--frob' (see 'quillmar-cli list --help')\n");
  const testing::ProcessResult version = testing::RunCli({"--version"}, dir.Path());
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out.rfind("quillmar-cli ", 0), 0u);
}

}  // namespace
}  // namespace quillmar::cli
