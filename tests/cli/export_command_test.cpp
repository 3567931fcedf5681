// The export command end to end: every entry's file, the failures reported while the rest is written, the
// names, the sections and formats chosen, and files that don't depend on the number of workers.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "export/bmp_writer.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// Every file of a folder (names relative to it) with its content.
std::map<std::string, std::string> FolderContent(const fs::path& dir) {
  // Keys are paths relative to dir, so two folders compare equal when they hold the same files,
  // wherever they lie. Subfolders are entered but not listed themselves, so an empty one goes
  // unnoticed.
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      content[fs::relative(entry.path(), dir).string()] = ReadFileBytes(entry.path());
  }
  return content;
}

// The report without its summary's time, which differs from run to run.
std::string WithoutTime(const std::string& err) {
  // The pattern needs the line break after the seconds, so an " in " within an entry's name stays.
  // " in 0.12 s\n" becomes " in T s\n", which is what the expected reports spell out.
  return std::regex_replace(err, std::regex(" in [0-9.]+ s\n"), " in T s\n");
}

// The note that a job count was lowered depends on the machine, not on what was exported.
std::string WithoutJobNote(const std::string& err) {
  // The whole line goes, its line break included, so that what is left can be compared as one
  // string.
  return std::regex_replace(err, std::regex("quillmar-cli: note: --jobs [0-9]+ lowered to [^\n]*\n"), "");
}

// Runs the command in a folder with an archive of three records and a catalogue of eight entries
// in three sections. The fixture is built anew for each test, so files that one test writes are
// not seen by the next.
class ExportCommand : public ::testing::Test {
 protected:
  // The first picture is 2 by 2 cells and its last cell (index 3, counted from 0) is empty.
  TFixtureDisc Disc{{CellPicture(2, 2, 1, {3}), CellPicture(3, 1, 2), CellPicture(1, 2, 3)}};

  void SetUp() override {
    // Section 2 holds the entries that fail: a reference that is no integer, a negative offset and
    // an empty line, which still counts as an entry. "Alpha" stands in two sections for different
    // records, so only the numbers before the name keep their files apart.
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[First]"},
                                             {Disc.Offset(0) + " Alpha"},
                                             {Disc.Offset(1) + " Be/ta:?"},
                                             {Disc.Offset(0) + "&" + Disc.Offset(1) + " Pair"},
                                             {"[Second]"},
                                             {"12a Broken"},
                                             {Disc.Offset(2) + " ソ表"},
                                             {"-1 Negative"},
                                             {""},
                                             {"[Third]"},
                                             {Disc.Offset(1) + " Alpha"}});
  }

  // Draws in the test's own process, one offset for a single record and two for a pair, and writes
  // with the exporter's own BMP writer. Equality thus shows that the command drew the right
  // records, not that the BMP format is right. The temporary file lies beside the out folder, not
  // in it, and is removed before the bytes are returned.
  std::string ExpectedBmp(const std::vector<std::int32_t>& offsets) {
    const fs::path path = Disc.Dir / "expected.bmp";
    WriteBmpFile(DrawInProcess(Disc.Archive, offsets), path.string());
    const std::string bytes = ReadFileBytes(path);
    fs::remove(path);
    return bytes;
  }
  // Runs in the disc's folder, so relative paths in extra start there. Unless extra names a
  // catalogue, the Quillmar.dat beside the archive is used.
  ProcessResult Export(std::vector<std::string> extra) {
    std::vector<std::string> args = {"export", "--archive", "ALL.DAT"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, Disc.Dir.Path());
  }
};

TEST_F(ExportCommand, WritesEveryGoodEntryAndReportsEachBadOneInEntryOrder) {
  const ProcessResult result = Export({"--out", "out"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  // A failed entry keeps its place in the count: the line of 2.1 stands where [4/8] would be, and
  // the next file is still 02-002. Each of the characters / : ? in a name becomes an underscore,
  // so "Be/ta:?" gives "Be_ta__".
  EXPECT_EQ(WithoutTime(result.Err),
            "[1/8] 01-001 Alpha.bmp\n"
            "[2/8] 01-002 Be_ta__.bmp\n"
            "[3/8] 01-003 Pair.bmp\n"
            "quillmar-cli: 2.1 Broken: '12a' は整数ではありません\n"
            "[5/8] 02-002 ソ表.bmp\n"
            "quillmar-cli: 2.3 Negative: ｵﾌｾｯﾄ -1 は範囲外です\n"
            "quillmar-cli: 2.4: '' は整数ではありません\n"
            "[8/8] 03-001 Alpha.bmp\n"
            "exported 5 of 8 entries to out, 3 failed in T s\n");
  const auto& o = Disc.Offsets;
  const std::map<std::string, std::string> expected = {
      {"01-001 Alpha.bmp", ExpectedBmp({o[0]})},      {"01-002 Be_ta__.bmp", ExpectedBmp({o[1]})},
      {"01-003 Pair.bmp", ExpectedBmp({o[0], o[1]})}, {"02-002 ソ表.bmp", ExpectedBmp({o[2]})},
      {"03-001 Alpha.bmp", ExpectedBmp({o[1]})},
  };
  EXPECT_EQ(FolderContent(Disc.Dir / "out"), expected);  // nothing else either: no temporary file is left
}

TEST_F(ExportCommand, FilesAndReportDoNotDependOnTheNumberOfWorkers) {
  // Enough entries that the workers overlap: every record, single and paired, many times over.
  std::vector<CatalogLine> lines;
  for (int s = 0; s < 3; ++s) {
    lines.push_back({"[S" + std::to_string(s) + "]"});
    for (int e = 0; e < 15; ++e) {
      // The test for "bad" comes first, so entry 4 fails although it is even. Otherwise odd
      // entries are single records and even ones pairs: in section 1, entry 2 is record 2 with
      // record 1. Entries 4, 9 and 14 fail in each section, which leaves 3 * 12 = 36 files.
      const std::string ref = e % 5 == 4 ? "bad"
                              : e % 2    ? Disc.Offset(e % 3)
                                         : Disc.Offset(e % 3) + "&" + Disc.Offset(s);
      lines.push_back({ref + " n" + std::to_string(e)});
    }
  }
  WriteCatalog(Disc.Dir / "many.dat", lines);
  for (const std::string format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    const std::string one = format + "-one", many = format + "-many", byDefault = format + "-default";
    const std::string base[] = {"--catalog", "many.dat", "--format", format};
    const ProcessResult oneRun = Export({base[0], base[1], base[2], base[3], "--jobs", "1", "--out", one});
    const ProcessResult manyRun = Export({base[0], base[1], base[2], base[3], "--jobs", "7", "--out", many});
    const ProcessResult defaultRun = Export({base[0], base[1], base[2], base[3], "--out", byDefault});
    EXPECT_EQ(oneRun.ExitCode, 1);
    EXPECT_EQ(manyRun.ExitCode, 1);
    EXPECT_EQ(defaultRun.ExitCode, 1);
    const auto files = FolderContent(Disc.Dir / one);
    EXPECT_EQ(files.size(), 36u);
    EXPECT_EQ(FolderContent(Disc.Dir / many), files);
    EXPECT_EQ(FolderContent(Disc.Dir / byDefault), files);
    // The summary names the output folder, so the one-worker report is rewritten to the other
    // folder's name first. The comma in the pattern is there because the failure count follows the
    // name.
    EXPECT_EQ(
        WithoutJobNote(WithoutTime(manyRun.Err)),
        std::regex_replace(WithoutTime(oneRun.Err), std::regex(" to " + one + ","), " to " + many + ","));
  }
}

TEST_F(ExportCommand, ChosenSectionsInPngKeepTheirNumbersAndPixels) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  // The output folder is made when missing; sections given twice are exported once.
  const ProcessResult result = Export({"--section", "3", "--section", "1", "--section", "3", "--format",
                                       "png", "--out", "a/b", "--jobs", "2"});
  // The broken entries are all in section 2, which is not chosen, so nothing fails.
  EXPECT_EQ(result.ExitCode, 0);
  const auto files = FolderContent(Disc.Dir / "a" / "b");
  // The set starts with every file found and loses each expected name. A missing file makes its
  // erase return 0, and an extra one stays in the set and is printed by the comparison.
  EXPECT_EQ(std::set<std::string>(), [&] {
    std::set<std::string> unexpected;
    for (const auto& [name, bytes] : files) unexpected.insert(name);
    for (const char* name :
         {"01-001 Alpha.png", "01-002 Be_ta__.png", "01-003 Pair.png", "03-001 Alpha.png"}) {
      EXPECT_EQ(unexpected.erase(name), 1u) << name;
    }
    return unexpected;
  }());
  const auto& o = Disc.Offsets;
  EXPECT_EQ(PilDescription(Disc.Dir / "a" / "b" / "01-003 Pair.png"),
            ExpectedPngDescription(DrawInProcess(Disc.Archive, {o[0], o[1]})));
  EXPECT_EQ(PilDescription(Disc.Dir / "a" / "b" / "03-001 Alpha.png"),
            ExpectedPngDescription(DrawInProcess(Disc.Archive, {o[1]})));
}

TEST_F(ExportCommand, EntryWithoutPixelsIsNamedAndCountedApartInBothFormats) {
  // A reference of 0 is valid but draws nothing. The last entry has no name either, so its file
  // would be called by its numbers alone, 01-003.
  WriteCatalog(Disc.Dir / "empty.dat", {{"[S]"}, {"0 Nothing"}, {Disc.Offset(1) + " Alpha"}, {"0 "}});
  for (const std::string format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    // Without --out the files go into the current folder.
    const ProcessResult result = Export({"--catalog", "empty.dat", "--format", format});
    // Entries without pixels are not failures, so the exit code stays 0.
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(WithoutTime(result.Err), "[1/3] 01-001 Nothing." + format + ": without pixels, not written\n" +
                                           "[2/3] 01-002 Alpha." + format + "\n" + "[3/3] 01-003." + format +
                                           ": without pixels, not written\n" +
                                           "exported 1 of 3 entries to ., 2 without pixels in T s\n");
    EXPECT_FALSE(fs::exists(Disc.Dir / ("01-001 Nothing." + format)));
    EXPECT_FALSE(fs::exists(Disc.Dir / ("01-003." + format)));
    EXPECT_TRUE(fs::exists(Disc.Dir / ("01-002 Alpha." + format)));
  }
  // With failures too, each is counted in its own place.
  WriteCatalog(Disc.Dir / "mixed.dat", {{"[S]"}, {"0 Nothing"}, {"x Bad"}, {Disc.Offset(1) + " Alpha"}});
  const ProcessResult mixed = Export({"--catalog", "mixed.dat", "--out", "out"});
  EXPECT_EQ(mixed.ExitCode, 1);
  EXPECT_EQ(WithoutTime(mixed.Err),
            "[1/3] 01-001 Nothing.bmp: without pixels, not written\n"
            "quillmar-cli: 1.2 Bad: 'x' は整数ではありません\n"
            "[3/3] 01-003 Alpha.bmp\n"
            "exported 1 of 3 entries to out, 1 without pixels, 1 failed in T s\n");
}

TEST_F(ExportCommand, FailuresBeforeAnyEntryStopTheExport) {
  // A plain file under the name of the output folder, so that the folder cannot be made.
  Disc.Dir.Write("afile", std::string("x"));
  // Exit code 3 goes with a file or folder that cannot be opened or made, 2 with an argument that
  // does not fit the catalogue.
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {{"export", "--archive", "nodisc"}, 3, "quillmar-cli: ﾌｧｲﾙ nodisc は開けません\n"},
      {{"export", "--archive", "ALL.DAT", "--catalog", "none.dat"},
       3,
       "quillmar-cli: none.dat: ﾌｧｲﾙが見つかりません\n"},
      {{"export", "--archive", "ALL.DAT", "--out", "afile"},
       3,
       "quillmar-cli: ﾌｧｲﾙ afile を作成できません\n"},
      {{"export", "--archive", "ALL.DAT", "--section", "4"},
       2,
       "quillmar-cli export: the catalogue has no section 4 (it has 3)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Err);
    const ProcessResult result = RunCli(c.Args, Disc.Dir.Path());
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_EQ(result.Err, c.Err);
  }
  // Nothing was written: the current folder, the default output, holds only the disc.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(Disc.Dir.Path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"ALL.DAT", "Quillmar.dat", "afile"}));
}

TEST_F(ExportCommand, TerminalShowsABarThatFailuresInterrupt) {
  std::ostringstream out;
  std::ostringstream err;
  // The true makes the command treat err as a terminal. It runs in this process, whose current
  // folder is not the disc's, hence the full paths below.
  cli::TCliIo io{out, err, true, {}};
  const std::string outDir = (Disc.Dir / "out").string();
  const int code = cli::RunCli({"export", "--archive", Disc.Archive.string(), "--catalog",
                                (Disc.Dir / "Quillmar.dat").string(), "--out", outDir, "--section", "2"},
                               io);
  EXPECT_EQ(code, 1);
  const std::string text = err.str();
  EXPECT_EQ(text.find("[1/"), std::string::npos);  // no line per entry
  // The sequence returns to the start of the line and erases it, so each drawing of the bar
  // replaces the last. Searching backwards from position 0 matches only at the very start of the
  // text.
  EXPECT_EQ(text.rfind("\r\033[K[", 0), 0u);
  EXPECT_NE(text.find("\r\033[Kquillmar-cli: 2.1 Broken: '12a' は整数ではありません\n"), std::string::npos);
  // The bar counts failed entries too, and its total is that of the chosen section, 4 rather than
  // 8.
  EXPECT_NE(text.find("[########################]  4/4"), std::string::npos);
  EXPECT_NE(text.find("\r\033[Kexported 1 of 4 entries to " + outDir + ", 3 failed in "), std::string::npos);
}

}  // namespace
}  // namespace quillmar::testing
