// The list command end to end: text lines, JSON lines read back by Python's json module, and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/cp932.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// Texts that a listing must carry over exactly: double-byte characters whose second byte is "\" or "|",
// characters that JSON escapes, a tab and a control byte, and a name cut inside a double-byte character.
const std::vector<CatalogLine> kCatalog = {
    {"[ゾンビ]"},
    {"; a comment"},
    {"4096 ソ表\\パス"},
    {"$1000 \"quoted\" name"},
    {"4096&8192 Tab\there"},
    {std::string("7 ctl\x01") + "x", true},
    // A name that would retitle the terminal and forge a line of its own, and a reference with a NUL.
    {std::string("1\x00\x7f"
                 "2 \x1b]0;owned\x07\nforged\t3.1 fake",
                 31),
     true},
    {"9 Cut\x82", true},
    {"[Second]rest"},
    {"bare"},
};

// The line feed inside entry 1.5's name is one that no CR precedes.
const std::string kLoneLfWarning =
    "quillmar-cli: warning: Quillmar.dat has line ends of LF alone; only CR ends a line, so its lines run "
    "together\n";

class ListCommand : public ::testing::Test {
 protected:
  TTempDir Dir;
  void SetUp() override { WriteCatalog(Dir / "Quillmar.dat", kCatalog); }
};

TEST_F(ListCommand, TextHasALinePerSectionAndPerEntryInFileOrder) {
  const ProcessResult result = RunCli({"list"}, Dir.Path());
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, kLoneLfWarning);
  EXPECT_EQ(result.Out,
            "1 ゾンビ\n"
            "1.1 ソ表\\パス\t4096\n"
            "1.2 \"quoted\" name\t$1000\n"
            "1.3 Tab\\there\t4096&8192\n"
            "1.4 ctl\\x01x\t7\n"
            "1.5 \\x1b]0;owned\\a\\nforged\\t3.1 fake\t1\\0\\x7f2\n"
            "1.6 Cut\xEF\xBF\xBD\t9\n"
            "2 Second\n"
            "2.1 bare\t\n");
}

TEST_F(ListCommand, JsonLinesParseAndCarryTheTextsExactly) {
  if (std::system((Python() + " -c 'import json' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  const ProcessResult result = RunCli({"list", "--json", "--catalog", "Quillmar.dat"}, Dir.Path());
  ASSERT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, kLoneLfWarning);
  const fs::path lines = Dir.Write("lines.json", result.Out);
  // Each line parsed on its own; every value printed back with its type, texts as their UTF-8 bytes in hex.
  const std::string command =
      Python() +
      " -c 'import json, sys\n"
      "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
      "  o = json.loads(line)\n"
      "  print(\" \".join(k + \"=\" + (v.encode().hex() if isinstance(v, str) else type(v).__name__ + str(v))"
      " for k, v in o.items()))' '" +
      lines.string() + "' 2>&1";
  const std::string parsed = RunCapturing(command).Text;
  const auto hex = [](const std::string& text) {
    std::string out;
    char pair[3];
    for (const char c : text) {
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
      out += pair;
    }
    return out;
  };
  const auto entry = [&](int s, int e, const std::string& name, const std::string& ref) {
    return "section=int" + std::to_string(s) + " entry=int" + std::to_string(e) + " name=" + hex(name) +
           " ref=" + hex(ref) + "\n";
  };
  EXPECT_EQ(parsed, "section=int1 caption=" + hex("ゾンビ") + "\n" + entry(1, 1, "ソ表\\パス", "4096") +
                        entry(1, 2, "\"quoted\" name", "$1000") + entry(1, 3, "Tab\there", "4096&8192") +
                        entry(1, 4, "ctl\x01x", "7") +
                        entry(1, 5, "\x1b]0;owned\x07\nforged\t3.1 fake",
                              std::string("1\x00\x7f"
                                          "2",
                                          4)) +
                        entry(1, 6, "Cut\xEF\xBF\xBD", "9") + "section=int2 caption=" + hex("Second") + "\n" +
                        entry(2, 1, "bare", ""));
  // Control characters are escaped as \u00XX.
  EXPECT_NE(result.Out.find(R"("name":"Tab\u0009here")"), std::string::npos);
  EXPECT_NE(result.Out.find(R"("name":"ctl\u0001x")"), std::string::npos);
}

// Texts and whole lines are scanned for bytes to escape eight at a time: each such byte is escaped wherever
// it stands in a name, in the words and in the bytes after the last whole word, among ASCII and double-byte
// characters, and in lines shorter than a word.
TEST(ListCommandEscapes, EveryByteToEscapeIsFoundWhereverItStands) {
  const struct {
    char Byte;
    const char* Text;  // as the listing writes it
    const char* Json;
  } bytes[] = {
      {'\x01', "\\x01", "\\u0001"}, {'\x1f', "\\x1f", "\\u001F"}, {'\x7f', "\\x7f", "\x7f"},
      {'"', "\"", "\\\""},          {'\\', "\\", "\\\\"},
  };
  // 19 bytes of ASCII, or of ASCII with double-byte characters around it ("ゾ" ends in 0x5D, "ソ" in 0x5C),
  // and names that make lines of 3 to 7 bytes.
  const std::string bases[] = {"abcdefghijklmnopqrs",
                               "\x83\x5D"
                               "abcdefghijklmnop\x83\x5C",
                               "", "a", "ab", "abc", "abcd", "\x83\x5C" "a"};
  for (const std::string& base : bases) {
    for (const auto& b : bytes) {
      std::vector<CatalogLine> lines = {{"[s]"}};
      std::string text = "1 s\n";
      std::string json;
      for (std::size_t at = 0; at <= base.size(); ++at) {
        if (at > 0 && IsCp932LeadByte(static_cast<unsigned char>(base[at - 1]))) continue;
        const std::string name = base.substr(0, at) + b.Byte + base.substr(at);
        lines.push_back({"7 " + name, true});
        const std::string shownBefore = Cp932ToUtf8(base.substr(0, at));
        const std::string shownAfter = Cp932ToUtf8(base.substr(at));
        text += "1." + std::to_string(lines.size() - 1) + " " + shownBefore + b.Text + shownAfter + "\t7\n";
        json += "{\"section\":1,\"entry\":" + std::to_string(lines.size() - 1) + ",\"name\":\"" +
                shownBefore + b.Json + shownAfter + "\",\"ref\":\"7\"}\n";
      }
      TTempDir dir;
      WriteCatalog(dir / "Quillmar.dat", lines);
      SCOPED_TRACE(b.Text);
      const ProcessResult listed = RunCli({"list"}, dir.Path());
      EXPECT_EQ(listed.ExitCode, 0);
      EXPECT_EQ(listed.Out, text);
      const ProcessResult listedJson = RunCli({"list", "--json"}, dir.Path());
      EXPECT_EQ(listedJson.ExitCode, 0);
      EXPECT_EQ(listedJson.Out, "{\"section\":1,\"caption\":\"s\"}\n" + json);
    }
  }
}

// Output goes out in blocks of 256 KiB: a reference longer than a block, or one that needs escapes, comes
// out whole and in its place.
TEST(ListCommandLongTexts, TextsLongerThanABlockComeOutWhole) {
  const std::string longRef(300 * 1024, 'r');
  const std::string longKana = Utf8ToCp932(std::string(100 * 1024, 'x') + "ゾ");  // 3 x its size > 256 KiB
  const std::string escapedRef = std::string(200 * 1024, 'e') + '\x01';
  TTempDir dir;
  WriteCatalog(dir / "Quillmar.dat",
               {{"[s]"}, {longRef + " a"}, {longKana + " b", true}, {escapedRef + " c", true}, {"7 d"}});
  const ProcessResult listed = RunCli({"list"}, dir.Path());
  EXPECT_EQ(listed.ExitCode, 0);
  EXPECT_EQ(listed.Out, "1 s\n1.1 a\t" + longRef + "\n1.2 b\t" + Cp932ToUtf8(longKana) + "\n1.3 c\t" +
                            escapedRef.substr(0, escapedRef.size() - 1) + "\\x01\n1.4 d\t7\n");
  const ProcessResult listedJson = RunCli({"list", "--json"}, dir.Path());
  EXPECT_EQ(listedJson.ExitCode, 0);
  EXPECT_EQ(listedJson.Out,
            "{\"section\":1,\"caption\":\"s\"}\n"
            "{\"section\":1,\"entry\":1,\"name\":\"a\",\"ref\":\"" +
                longRef +
                "\"}\n"
                "{\"section\":1,\"entry\":2,\"name\":\"b\",\"ref\":\"" +
                Cp932ToUtf8(longKana) +
                "\"}\n"
                "{\"section\":1,\"entry\":3,\"name\":\"c\",\"ref\":\"" +
                escapedRef.substr(0, escapedRef.size() - 1) +
                "\\u0001\"}\n"
                "{\"section\":1,\"entry\":4,\"name\":\"d\",\"ref\":\"7\"}\n");
}

TEST_F(ListCommand, CatalogueThatCannotBeReadIsNamedWithTheWindowsMessage) {
  fs::create_directory(Dir / "folder");
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{"list", "--catalog", "none.dat"}, "quillmar-cli: none.dat: ﾌｧｲﾙが見つかりません\n"},
      {{"list", "--catalog", "folder"}, "quillmar-cli: folder: ﾌｧｲﾙへのｱｸｾｽが拒否されました\n"},
      {{"list", "--catalog", "Quillmar.dat/x"}, "quillmar-cli: Quillmar.dat/x: 不正なﾌｧｲﾙ名です\n"},
      // Neither waits for a writer nor reads without end: anything but a file fails as a folder does.
      {{"list", "--catalog", "fifo"}, "quillmar-cli: fifo: ﾌｧｲﾙへのｱｸｾｽが拒否されました\n"},
      {{"list", "--catalog", "/dev/zero"}, "quillmar-cli: /dev/zero: ﾌｧｲﾙへのｱｸｾｽが拒否されました\n"},
      {{"export", "--archive", "none", "--catalog", "fifo"},
       "quillmar-cli: fifo: ﾌｧｲﾙへのｱｸｾｽが拒否されました\n"},
  };
  ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0644), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Err);
    // A hang would be a failure of its own, not a test run that never ends.
    std::vector<std::string> bounded = {"10", QUILLMAR_CLI_PATH};
    bounded.insert(bounded.end(), c.Args.begin(), c.Args.end());
    const ProcessResult result = RunCli(bounded, Dir.Path(), {}, "/usr/bin/timeout");
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Err, c.Err);
    EXPECT_EQ(result.Out, "");
  }
  // Without --catalog the catalogue is Quillmar.dat of the current folder.
  const ProcessResult result = RunCli({"list"}, Dir / "folder");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err, "quillmar-cli: Quillmar.dat: ﾌｧｲﾙが見つかりません\n");
}

TEST_F(ListCommand, OutputThatCannotBeWrittenIsAFailure) {
  // /dev/full takes nothing: the listing is lost, and the program must not report success.
  const ProcessResult result =
      RunCli({"-c", std::string(QUILLMAR_CLI_PATH) + " list > /dev/full"}, Dir.Path(), {}, "/bin/sh");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err, kLoneLfWarning + "quillmar-cli: ｽﾄﾘｰﾑへの書き込みｴﾗｰ\n");
}

}  // namespace
}  // namespace quillmar::testing
