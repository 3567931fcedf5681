// The option parser: options and their values, the positional words, "--", and every refusal's message.
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "cli/help_text.h"

namespace quillmar::cli {
namespace {

// A command of each kind: one that takes positional words and one that takes none.
const CommandDef kWithWords{.Name = "take",
                            .Options = {{.Long = "value", .Short = 'v', .Value = "V", .Help = "a value"},
                                        {.Long = "flag", .Help = "a flag"},
                                        {.Long = "many", .Value = "N", .Repeatable = true, .Help = "any"},
                                        {.Value = "FILE"}}};
const CommandDef kWithoutWords{.Name = "plain", .Options = {{.Long = "flag", .Help = "a flag"}}};

TEST(Arguments, DoubleDashMakesEveryLaterWordPositional) {
  const struct {
    std::vector<std::string> Args;
    std::vector<std::string> Positional;
    bool Flag;
  } cases[] = {
      {{"a", "--flag", "b"}, {"a", "b"}, true},
      // A file named like an option, an unknown option, a second "--" and "-": all words after "--".
      {{"--flag", "--", "-x", "--bogus", "--flag", "--", "-"}, {"-x", "--bogus", "--flag", "--", "-"}, true},
      {{"--", "--flag"}, {"--flag"}, false},
      {{"-", "--"}, {"-"}, false},
      // A value is taken before "--" is looked at: "--value --" is the value "--".
      {{"--value", "--", "x"}, {"x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TParsedOptions options = ParseOptions(kWithWords, c.Args);
    EXPECT_EQ(options.Positional(), c.Positional);
    EXPECT_EQ(options.Has("flag"), c.Flag);
  }
  EXPECT_EQ(ParseOptions(kWithWords, {"--value", "--", "x"}).Value("value"), "--");

  const TParsedOptions values =
      ParseOptions(kWithWords, {"-va", "--many=1", "--many", "2", "--", "--many=3"});
  EXPECT_EQ(values.Value("value"), "a");
  EXPECT_EQ(values.Values("many"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(values.Positional(), (std::vector<std::string>{"--many=3"}));
  // Nothing after "--" is an option even for a command without positional words.
  EXPECT_EQ(ParseOptions(kWithoutWords, {"--flag", "--"}).Has("flag"), true);
}

TEST(Arguments, RefusalsNameTheCommandAndTheWord) {
  const struct {
    const CommandDef* Command;
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {&kWithoutWords,
       {"word"},
       "quillmar-cli plain: unexpected argument 'word' (see 'quillmar-cli plain --help')"},
      {&kWithoutWords,
       {"--", "-x"},
       "quillmar-cli plain: unexpected argument '-x' (see 'quillmar-cli plain --help')"},
      {&kWithoutWords,
       {"--flag", "--", "--flag"},
       "quillmar-cli plain: unexpected argument '--flag' (see 'quillmar-cli plain --help')"},
      {&kWithoutWords,
       {"-"},
       "quillmar-cli plain: unexpected argument '-' (see 'quillmar-cli plain --help')"},
      // Before "--" an unknown option is refused as such, also by a command that takes words.
      {&kWithWords,
       {"--bogus", "--", "file"},
       "quillmar-cli take: unknown option '--bogus' (see 'quillmar-cli take --help')"},
      {&kWithWords, {"-x"}, "quillmar-cli take: unknown option '-x' (see 'quillmar-cli take --help')"},
      // "--" taken as a value ends nothing.
      {&kWithWords,
       {"--value", "--", "-x"},
       "quillmar-cli take: unknown option '-x' (see 'quillmar-cli take --help')"},
      // The positional words' entry is no option of an empty name.
      {&kWithWords, {"--=FILE"}, "quillmar-cli take: unknown option '--' (see 'quillmar-cli take --help')"},
      {&kWithWords, {"file", "--value"}, "quillmar-cli take: option '--value' needs a value"},
      {&kWithWords, {"-v", "1", "--value=2"}, "quillmar-cli take: option '--value' given twice"},
      {&kWithWords, {"--flag=yes"}, "quillmar-cli take: option '--flag' takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    try {
      ParseOptions(*c.Command, c.Args);
      ADD_FAILURE() << "accepted";
    } catch (const EUsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.Message);
    }
  }
}

TEST(Arguments, HelpLinesHangUnderTheColumnAndKeepTheirBreaks) {
  const CommandDef command{
      .Name = "c",
      .Synopsis = "usage: quillmar-cli c\n\n",
      .Options = {{.Long = "out",
                   .Value = "DIR",
                   .Help = "one two three four five six seven eight nine ten eleven twelve thirteen "
                           "fourteen"},
                  {.Long = "output", .Short = 'o', .Value = "OUT", .Help = "a name wider than the column"},
                  {.Long = "json", .Help = "lines:\n  {\"a\":1}\nthen prose"},
                  {.Long = "hidden"},
                  {.Value = "FILE"}},
      .Remarks = "The end.\n"};
  EXPECT_EQ(HelpText(command),
            "usage: quillmar-cli c\n\n"
            "  --out DIR       one two three four five six seven eight nine ten eleven\n"
            "                  twelve thirteen fourteen\n"
            "  -o, --output OUT  a name wider than the column\n"
            "  --json          lines:\n"
            "                    {\"a\":1}\n"
            "                  then prose\n"
            "\nThe end.\n");
  // A word longer than the room is put on a line of its own, never cut.
  const std::string word(75, 'w');
  EXPECT_EQ(HangingText("  1", 5, "a " + word + " b"), "  1  a\n     " + word + "\n     b\n");
}

}  // namespace
}  // namespace quillmar::cli
