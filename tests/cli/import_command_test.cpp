// The import command end to end: an unedited export comes back without a byte changed, edits come back
// exactly, refusals name the file, the entry, the cell and why, and the summary and exit code tell the rest.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "decode/record_encoder.h"
#include "decode/support/record_fixture.h"
#include "disc/image_writer.h"
#include "export/bmp_writer.h"
#include "export/png_writer.h"
#include "import/support/picture_files.h"
#include "platform/read_stream.h"
#include "platform/sys_io.h"
#include "sample/sample_disc.h"
#include "support/cli_fixture.h"
#include "platform/color_channels.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// args is taken by value, so the subcommand goes into a private copy and callers can pass the same
// list again. The program runs with dir as its working directory, which is why the tests can use
// bare names such as ALL.DAT, and why messages then print those names without a path.
ProcessResult RunImport(const TTempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "import");
  return RunCli(args, dir.Path());
}

// The picture that the archive in dir shows for ref, rendered to dir / name by the program itself.
void Render(const TTempDir& dir, const std::string& archive, const std::string& ref,
            const std::string& name) {
  // The output name follows -o as its value, so even a name that begins with a dash, such as -x,
  // works here.
  const ProcessResult render = RunCli({"render", "--archive", archive, "--ref", ref, "-o", name}, dir.Path());
  // A failed ASSERT returns from this helper alone, not from the test that called it. The test
  // goes on, with the failure already recorded.
  ASSERT_EQ(render.ExitCode, 0) << render.Err;
}

// Each format is exported to a folder of its own name and imported straight back over the same
// archive. The archive is compared with the bytes read before the loop, so a stray write in the
// bmp round would also show up in the png round.
TEST(ImportCommand, AnUneditedExportOfTheSampleDiscChangesNoByte) {
  const TTempDir dir;
  WriteSampleDisc(dir.Path().string());
  const std::string before = ReadFileBytes(dir / "ALL.DAT");
  for (const char* format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(RunCli({"export", "--archive", ".", "--out", format, "--format", format}, dir.Path()).ExitCode,
              0);
    const ProcessResult result = RunImport(dir, {"--archive", ".", "--from", format});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err, "import: 14 unchanged, 0 changed, 0 refused\n");
    EXPECT_EQ(ReadFileBytes(dir / "ALL.DAT"), before);
  }
}

// Each record form is rendered and the picture is imported again through the same reference. The
// forms are those where the picture shows more or less than the record stores, so an import that
// wrote back what it merely sees would alter bytes.
TEST(ImportCommand, EveryRecordFormComesBackUnchangedFromItsOwnRender) {
  TRecordFixture pastData = SizedRecord(3, 3, 2, 2);  // 3 rows of tile data, a sheet of 32 rows
  pastData.Map = {1, 0, 1, 1};
  pastData.MirrorPalettes();
  pastData.PatternTiles();
  TRecordFixture pastCount = SizedRecord(16, 20, 9, 2);  // 18 tiles shown, 16 stored
  pastCount.Map.assign(18, 1);
  pastCount.MirrorPalettes();
  pastCount.PatternTiles();
  TRecordFixture largeMap = SizedRecord(16, 16, 200, 100);  // 20000 cells
  largeMap.Map.assign(20000, 0);
  // Marks 20 cells, 0 to 19019. In a map 200 cells wide a step of 1001 is five rows and one
  // column, so the marks run diagonally, from column 0 of row 0 to column 19 of row 95, and
  // several lie past cell 16384.
  for (int i = 0; i < 20000; i += 1001) largeMap.Map[i] = 1;
  largeMap.MirrorPalettes();
  largeMap.PatternTiles();
  const TRecordFixture empty = SizedRecord(0, 0, 0, 0);
  TRecordFixture sparse = SizedRecord(16, 16, 4, 1);  // a narrow left record beside a wider one
  sparse.Map = {1, 0, 0, 1};
  const TArchiveFile archive(
      {pastData.Bytes(), pastCount.Bytes(), largeMap.Bytes(), empty.Bytes(), sparse.Bytes()}, 8,
      std::vector<std::uint8_t>(100, 0x5A));
  // A reference is the record's byte offset in decimal. Two of them joined by & name a pair, the
  // left record first.
  const auto ref = [&](std::size_t i) { return std::to_string(archive.Offset(i)); };
  struct Case {
    const char* Name;
    std::string Ref;
  } cases[] = {
      {"tiles read past the tile data, and zero cells", ref(0)},
      {"tiles past TileCount", ref(1)},
      {"a map of more than 16384 cells", ref(2)},
      {"a picture without pixels", ref(3)},
      {"a pair of equal size", ref(0) + "&" + ref(0)},
      {"a pair whose left record is cut", ref(2) + "&" + ref(1)},
      {"a pair whose left record leaves a black strip", ref(4) + "&" + ref(2)},
  };
  // Read once for all cases: no import here may write, so every later comparison is against the
  // same bytes.
  const std::string before = ReadFileBytes(archive.Path());
  const TTempDir dir;
  for (const Case& c : cases) {
    for (const char* file : {"picture.bmp", "picture.png"}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + file);
      const ProcessResult render =
          RunCli({"render", "--archive", archive.Path(), "--ref", c.Ref, "-o", file}, dir.Path());
      // A failed render leaves no picture to import, so the case is skipped. The expectation
      // inside makes a failure in any other case an error instead of a silent skip.
      if (render.ExitCode != 0) {
        EXPECT_EQ(std::string(c.Name), "a picture without pixels");  // PNG can't hold one
        continue;
      }
      const ProcessResult result = RunImport(dir, {"--archive", archive.Path(), "--ref", c.Ref, file});
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
      EXPECT_EQ(result.Err, "import: 1 unchanged, 0 changed, 0 refused\n");
      EXPECT_EQ(ReadFileBytes(archive.Path()), before);
    }
  }
}

// A disc of three records under a catalogue of two sections. Entries 1.2 and 2.2 show the same
// record, and the right half of 2.1 shows the record of 1.1, so one edit can touch what another
// file shows. The edited pictures lie in a folder apart from the disc, which is passed as a full
// path and therefore appears in full in the messages.
class ImportFromFolder : public ::testing::Test {
 protected:
  // The sizes are in cells of 16 pixels: 32 x 32, 48 x 16 and 16 x 16. In the first record cell 3,
  // at column 1 of row 1, is empty.
  TFixtureDisc Disc{{CellPicture(2, 2, 1, {3}), CellPicture(3, 1, 2), CellPicture(1, 1, 3)}};
  TTempDir Edits;

  void SetUp() override {
    // Entries are numbered by section and position, both from 1. The pair 2.1 puts the 1 x 1
    // record on the left and the 2 x 2 record on the right. Each half is 32 pixels wide, so the
    // pair is 64 x 32 and the right record begins at cell column 2.
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[First]"},
                                             {Disc.Offset(0) + " Alpha"},
                                             {Disc.Offset(1) + " Beta"},
                                             {"[Second]"},
                                             {Disc.Offset(2) + "&" + Disc.Offset(0) + " Pair"},
                                             {Disc.Offset(1) + " Beta again"}});
  }
  // One offset gives a single picture, two give a pair with the left record first. The archive is
  // decoded as it is at the time of the call, so a test that needs the original must call this
  // before it imports.
  TBitmap15 Shown(const std::vector<std::int32_t>& offsets) { return DrawInProcess(Disc.Archive, offsets); }
  ProcessResult Import(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--archive", "ALL.DAT", "--from", Edits.Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunImport(Disc.Dir, args);
  }
};

TEST_F(ImportFromFolder, EditsComeBackAndRefusalsAreReportedWhileTheRestGoesIn) {
  // 1.1 edited inside its tiles under another name, 2.1 painted in a black cell of its right half, 2.2 edited
  // (1.2 shows the same record), and a file of an entry that the catalogue lacks.
  TBitmap15 alpha = Shown({Disc.Offsets[0]});
  // Pixels 2 to 5 both ways lie inside cell (0, 0), hence the one tile and one palette expected
  // below.
  alpha.Fill(2, 2, 4, 4, Color15Of(31, 31, 0));
  WritePngFile(alpha, (Edits / "01-001 renamed by hand.png").string());
  TBitmap15 pair = Shown({Disc.Offsets[2], Disc.Offsets[0]});
  // Pixel (52, 20) lies in cell (3, 1) of the pair, since 52 / 16 is 3 and 20 / 16 is 1. Less the
  // two columns of the left half, that is cell (1, 1) of the right record, its empty one.
  pair.Fill(52, 20, 2, 2, Color15Of(1, 1, 1));  // the black cell of Alpha
  WriteBmpFile(pair, (Edits / "02-001 Pair.bmp").string());
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(40, 0, 2, 2, Color15Of(0, 31, 0));
  WriteBmpFile(beta, (Edits / "02-002 Beta again.bmp").string());
  // Section 1 has two entries, so number 9 finds none.
  WriteBmpFile(TBitmap15(16, 16), (Edits / "01-009 Missing.bmp").string());
  Edits.Write("notes.txt", std::string("not a picture\n"));
  // Taken before the first run, so that it proves both that the dry run leaves the archive alone
  // and that the real run does not.
  const std::string before = ReadFileBytes(Disc.Archive);
  // Each changed file is named with what it changes, then the refusals, then the summary, which counts
  // notes.txt apart.
  const std::string refusals =
      "import: changed " + (Edits / "01-001 renamed by hand.png").string() +
      " (1.1): 1 tile, 1 palette\n"
      "import: changed " +
      (Edits / "02-002 Beta again.bmp").string() +
      " (2.2): 1 tile, 1 palette\n"
      "import: refused " +
      (Edits / "01-009 Missing.bmp").string() + ": the catalogue has no entry 1.9\n" + "import: refused " +
      (Edits / "02-001 Pair.bmp").string() + " (2.1): cell (3, 1) is an empty cell, which is always black\n";

  const ProcessResult dry = Import({"--dry-run"});
  // The exit code is 1 when some files are refused while others are changed or unchanged, and 3
  // when every file is refused. A dry run returns the same code as the real import would.
  EXPECT_EQ(dry.ExitCode, 1);
  EXPECT_EQ(dry.Err,
            refusals +
                "import: 0 unchanged, 2 changed, 2 refused, 1 other file passed over (dry run: nothing "
                "written)\n");
  EXPECT_EQ(ReadFileBytes(Disc.Archive), before);

  // Quiet: the refusals and the summary only.
  const ProcessResult quiet = Import({"--dry-run", "--quiet"});
  EXPECT_EQ(quiet.ExitCode, 1);
  // The changed lines come before the refusals, so cutting at the first refusal leaves exactly
  // what a quiet run prints.
  EXPECT_EQ(quiet.Err, refusals.substr(refusals.find("import: refused")) +
                           "import: 0 unchanged, 2 changed, 2 refused, 1 other file passed over (dry run: "
                           "nothing written)\n");

  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err, refusals + "import: 0 unchanged, 2 changed, 2 refused, 1 other file passed over\n");
  ASSERT_EQ(
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(0), "-o", "alpha.png"}, Disc.Dir.Path())
          .ExitCode,
      0);
  ASSERT_EQ(
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(1), "-o", "beta.png"}, Disc.Dir.Path())
          .ExitCode,
      0);
  EXPECT_NE(ReadFileBytes(Disc.Archive), before);
  // PIL reads the rendered files independently of the program's own picture code. Where it is not
  // installed these comparisons are skipped, and the inequality above still shows that something
  // was written.
  if (HavePil()) {
    EXPECT_EQ(PilDescription(Disc.Dir / "alpha.png"), ExpectedPngDescription(alpha));
    EXPECT_EQ(PilDescription(Disc.Dir / "beta.png"), ExpectedPngDescription(beta));
  }

  // Run again, the edits are in: everything but the refusals is unchanged.
  const ProcessResult again = Import({"--section", "1"});
  EXPECT_EQ(
      again.Err,
      "import: refused " + (Edits / "01-009 Missing.bmp").string() +
          ": the catalogue has no entry 1.9\nimport: 1 unchanged, 0 changed, 1 refused, 1 other file passed "
          "over\n");
  EXPECT_EQ(again.ExitCode, 1);
}

TEST_F(ImportFromFolder, TwoEditsOfOneRecordAndTooManyColoursAreNamed) {
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(0, 0, 2, 2, Color15Of(0, 31, 0));
  WriteBmpFile(beta, (Edits / "01-002 Beta.bmp").string());
  // Painted over the same four pixels, so the two files differ from each other in that square
  // alone, and both differ from the archive.
  beta.Fill(0, 0, 2, 2, Color15Of(31, 0, 0));
  WriteBmpFile(beta, (Edits / "02-002 Beta again.bmp").string());
  TBitmap15 alpha = Shown({Disc.Offsets[0]});
  // Paints 20 pixels of cell (0, 0), the 16 of column 0 and then the top four of column 1, each in
  // a colour of its own. With the three colours that the tile's other pixels add, it shows 23,
  // above the 16 that a tile holds.
  for (int i = 0; i < 20; ++i) alpha.Row(i % 16)[i / 16] = Color15Of(i, 0, 31 - i);
  WriteBmpFile(alpha, (Edits / "01-001 Alpha.bmp").string());

  // With --exact a tile of too many colours is a refusal. All three files are then refused, which
  // makes the exit code 3.
  const ProcessResult exact = Import({"--exact", "--dry-run"});
  EXPECT_EQ(exact.ExitCode, 3);
  const std::string alphaFile = (Edits / "01-001 Alpha.bmp").string();
  const std::string betaAgain = (Edits / "02-002 Beta again.bmp").string();
  // The two edits of Beta's record differ: neither goes in, and each names the other.
  const std::string conflict =
      "import: refused " + (Edits / "01-002 Beta.bmp").string() + " (1.2): its record at offset " +
      Disc.Offset(1) +
      " is also changed by 02-002 Beta again.bmp, in another way: edit both the same way, or remove one of "
      "them from the folder\n"
      "import: refused " +
      betaAgain + " (2.2): its record at offset " + Disc.Offset(1) +
      " is also changed by 01-002 Beta.bmp, in another way: edit both the same way, or remove one of them "
      "from the folder\n";
  EXPECT_EQ(exact.Err, "import: refused " + alphaFile +
                           " (1.1): cell (0, 0) shows tile 0 in 23 colours; a tile holds 16\n" + conflict +
                           "import: 0 unchanged, 0 changed, 3 refused (dry run: nothing written)\n");

  // Without --exact the tile is reduced to 16 colours and the file goes in, while the conflict
  // over Beta's record still refuses the other two. The code becomes 1.
  const ProcessResult reduced = Import({});
  EXPECT_EQ(reduced.ExitCode, 1);
  // Compared up to the size of the largest deviation, so the figure that follows is not fixed by
  // this test.
  EXPECT_EQ(reduced.Err.substr(0, reduced.Err.find(", largest")),
            "import: " + alphaFile + " (1.1): tile 0 at cell (0, 0) reduced from 23 to 16 colours");
  // Searched for within the output because the line about the reduction comes first.
  EXPECT_NE(reduced.Err.find("import: changed " + alphaFile + " (1.1): 1 tile, 1 palette\n" + conflict +
                             "import: 0 unchanged, 1 changed, 2 refused\n"),
            std::string::npos)
      << reduced.Err;

  // 2.2 alone changes the record; then 2.2's file shows it as the archive holds it, and 1.2's green edit
  // would undo what 2.2 keeps.
  beta.Fill(0, 0, 2, 2, Color15Of(0, 0, 31));
  WriteBmpFile(beta, betaAgain);
  // The file of 1.2 belongs to section 1 and is left out of this run, so nothing contradicts the
  // blue edit and it is written.
  const ProcessResult kept = Import({"--section", "2"});
  EXPECT_EQ(kept.Err, "import: changed " + betaAgain +
                          " (2.2): 1 tile, 1 palette\n"
                          "import: 0 unchanged, 1 changed, 0 refused\n");
  // Now the whole folder counts again. The file of 2.2 matches the archive and is unchanged, yet
  // it still blocks the green edit of 1.2. Alpha's file still has its 23 colours, since the
  // earlier import reduced the tile in the archive and not in the picture, so --exact refuses it.
  const ProcessResult both = Import({"--exact"});
  EXPECT_EQ(both.Err,
            "import: refused " + alphaFile +
                " (1.1): cell (0, 0) shows tile 0 in 23 colours; a tile holds 16\n"
                "import: refused " +
                (Edits / "01-002 Beta.bmp").string() + " (1.2): its record at offset " + Disc.Offset(1) +
                " is also shown by 02-002 Beta again.bmp, which keeps it as it is: edit it the same "
                "way, or remove it from the folder\n"
                "import: 1 unchanged, 0 changed, 2 refused\n");
}

TEST_F(ImportFromFolder, NothingToDoAndArchivesThatCantBeWrittenFailWithExitCode3) {
  TBitmap15 wrong(32, 32);
  WriteBmpFile(wrong, (Edits / "01-002 Beta.bmp").string());
  const ProcessResult sizes = Import({});
  EXPECT_EQ(sizes.ExitCode, 3);
  EXPECT_EQ(sizes.Err, "import: refused " + (Edits / "01-002 Beta.bmp").string() +
                           " (1.2): the picture is 32 x 32 pixels, but the entry's picture is 48 x 16\n"
                           "import: 0 unchanged, 0 changed, 1 refused\n");

  const std::string archive = Disc.Archive.string();
  {
    // While this stream is open the import finds the archive in use and gives up before it looks
    // at any picture. The enclosing block closes the stream again before the steps that follow.
    const TReadStream viewer(archive, "q:\\ALL.DAT");
    const ProcessResult busy = Import({});
    EXPECT_EQ(busy.ExitCode, 3);
    EXPECT_EQ(busy.Err,
              "quillmar-cli: ALL.DAT is in use (by the viewer or another command); import needs it alone\n");
  }
  // The image holds the very same ALL.DAT, so it is the container that is refused and not its
  // content. The command line itself is well formed, hence code 3 and not 2.
  Disc.Dir.Write("game.iso", MakeIsoImage({{"ALL.DAT", ReadFileBytes(archive)}}, "GAME"));
  const ProcessResult image = RunImport(Disc.Dir, {"--archive", "game.iso", "--ref", "0", "x.bmp"});
  EXPECT_EQ(image.ExitCode, 3);
  EXPECT_EQ(image.Err,
            "quillmar-cli: game.iso is a disc image; import writes only into an archive file: "
            "'quillmar-cli extract' it first and import into the extracted ALL.DAT\n");

  // Mistakes in the command line give code 2 and a message from the command, with no summary. The
  // three cases are neither way of naming pictures, a reference without its picture, and a folder
  // together with a picture.
  struct Usage {
    std::vector<std::string> Args;
    std::string Message;
  } usages[] = {
      {{"--archive", "ALL.DAT"}, "quillmar-cli import: give either '--from DIR' or '--ref REF PICTURE'\n"},
      {{"--archive", "ALL.DAT", "--ref", "0"}, "quillmar-cli import: '--ref REF' takes one PICTURE file\n"},
      {{"--archive", "ALL.DAT", "--from", ".", "x.bmp"},
       "quillmar-cli import: unexpected argument 'x.bmp'\n"},
  };
  for (const Usage& usage : usages) {
    const ProcessResult result = RunImport(Disc.Dir, usage.Args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Err, usage.Message);
  }
}

// A picture whose name begins with '-' comes after "--", where every word is a picture and none an option.
TEST_F(ImportFromFolder, APictureNamedLikeAnOptionComesAfterDoubleDash) {
  Render(Disc.Dir, "ALL.DAT", Disc.Offset(1), "-x");
  const std::vector<std::string> byRef = {"--archive", "ALL.DAT", "--ref", Disc.Offset(1)};
  // Returns a full argument list: the common part first, then the words under test in the order
  // given, because their position relative to the double dash decides how they are read.
  const auto with = [&byRef](std::vector<std::string> more) {
    more.insert(more.begin(), byRef.begin(), byRef.end());
    return more;
  };
  const ProcessResult named = RunImport(Disc.Dir, with({"--", "-x"}));
  EXPECT_EQ(named.ExitCode, 0) << named.Err;
  EXPECT_EQ(named.Err, "import: 1 unchanged, 0 changed, 0 refused\n");

  // The position of the double dash matters: a word in front of it is still checked as an option,
  // as in '-x --'. Behind it the usual count of pictures applies, so none or two are usage errors.
  // One name that can't be opened gets past the parsing and becomes a refused file with code 3;
  // the Japanese text says that the file can't be opened.
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {with({"-x"}), 2, "quillmar-cli import: unknown option '-x' (see 'quillmar-cli import --help')\n"},
      {with({"--", "-x", "-x"}), 2, "quillmar-cli import: '--ref REF' takes one PICTURE file\n"},
      {with({"-x", "--"}), 2,
       "quillmar-cli import: unknown option '-x' (see 'quillmar-cli import --help')\n"},
      {with({"--"}), 2, "quillmar-cli import: '--ref REF' takes one PICTURE file\n"},
      {{"--archive", "ALL.DAT", "--from", Edits.Path().string(), "--", "--bogus"},
       2,
       "quillmar-cli import: unexpected argument '--bogus'\n"},
      // An unknown option after "--" is a picture's name, and read as one.
      {with({"--", "--bogus"}), 3,
       "import: refused --bogus (" + Disc.Offset(1) +
           "): ﾌｧｲﾙ --bogus は開けません\nimport: 0 unchanged, 0 changed, 1 refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const ProcessResult result = RunImport(Disc.Dir, c.Args);
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_EQ(result.Err, c.Err);
  }
}

// A picture that paints the black strip of a pair and an empty cell is refused with every such cell.
TEST_F(ImportFromFolder, EveryCellThatRefusesAPictureIsNamedAtOnce) {
  TBitmap15 pair = Shown({Disc.Offsets[2], Disc.Offsets[0]});
  // The first three cells surround the 1 x 1 left record within its 2 x 2 half, and the last is
  // the empty cell of the right record. The first element alone spells out std::pair, as the type
  // of the whole list is deduced from it.
  for (const auto& [column, row] : {std::pair{1, 0}, {0, 1}, {1, 1}, {3, 1}})
    pair.Fill(16 * column + 4, 16 * row + 4, 2, 2, Color15Of(31, 31, 31));
  // Pixel (36, 4) is in cell (2, 0), the first cell of the right record. It must not appear in the
  // message, and it doesn't go in either: a picture is taken or refused as a whole.
  pair.Fill(36, 4, 2, 2, Color15Of(31, 31, 31));  // and a cell that could take it
  WritePngFile(pair, (Edits / "02-001 Pair.png").string());
  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 3);
  // Cells with the same reason are gathered into one clause, row by row, and a different reason
  // starts a new clause.
  EXPECT_EQ(result.Err,
            "import: refused " + (Edits / "02-001 Pair.png").string() +
                " (2.1): cells (1, 0), (0, 1), (1, 1): beside the left record's picture, where the "
                "pair shows black; cell (3, 1) is an empty cell, which is always black\n"
                "import: 0 unchanged, 0 changed, 1 refused\n");
}

// Neither picture is edited, so the two agree with each other and with the archive; the shared
// entry number alone refuses them. One line names both files, but the summary counts two refusals.
TEST_F(ImportFromFolder, TwoFilesOfOneEntryAreBothRefused) {
  const TBitmap15 beta = Shown({Disc.Offsets[1]});
  WriteBmpFile(beta, (Edits / "01-002 Beta.bmp").string());
  WritePngFile(beta, (Edits / "01-002 Beta edited.png").string());
  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err, "import: refused " + (Edits / "01-002 Beta edited.png").string() +
                            " and 01-002 Beta.bmp: both name entry 1.2: keep one of them in the folder\n"
                            "import: 0 unchanged, 0 changed, 2 refused\n");
}

TEST_F(ImportFromFolder, DamagedPictureFilesAreRefusedAndNothingIsWritten) {
  // Each is an edit that the archive could take, were the file whole.
  TBitmap15 alpha = Shown({Disc.Offsets[0]});
  alpha.Fill(0, 0, 4, 4, Color15Of(31, 31, 31));
  const std::string alphaFile = (Edits / "01-001 Alpha.bmp").string();
  WriteBmpFile(alpha, alphaFile);
  std::string cut = ReadFileBytes(alphaFile);
  // The whole file is 2102 bytes: 54 of headers and 32 x 32 pixels of 2 bytes. Six tenths of it,
  // rounded down, is 1261.
  Edits.Write("01-001 Alpha.bmp", cut.substr(0, cut.size() * 6 / 10));
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(0, 0, 4, 4, Color15Of(31, 31, 31));
  std::vector<std::uint8_t> beta24 = Bmp24File(beta);
  // At 3 bytes a pixel this file is 54 + 48 x 16 x 3 = 2358 bytes, cut to 1414. It covers the
  // 24-bit form beside the 16-bit one above.
  beta24.resize(beta24.size() * 6 / 10);
  const std::string betaFile = Edits.Write("01-002 Beta.bmp", beta24).string();
  // The pair's 64 x 32 pixels in a palette of two colours, one pixel naming colour 2.
  const std::string pairFile =
      Edits
          .Write(
              "02-001 Pair.png",
              PngFile(64, 32, 3, 8,
                      IndexedScanlines(64, 32, 8, [](int x, int y) { return x == 9 && y == 17 ? 2 : x % 2; }),
                      {255, 255, 255, 0, 0, 0}))
          .string();
  // The header claims 65535 x 65535 RGB pixels, about 12.9 GB once unpacked, over 100 bytes of
  // data. The refusal expected below is about the size and not about missing data, so the size has
  // to be compared with the entry's before the pixels are unpacked.
  const std::vector<std::uint8_t> huge = PngFile(65535, 65535, 2, 8, std::vector<std::uint8_t>(100, 0));
  ASSERT_LT(huge.size(), 80u);
  const std::string hugeFile = Edits.Write("02-002 Beta again.png", huge).string();
  const std::string before = ReadFileBytes(Disc.Archive);

  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err,
            "import: refused " + alphaFile +
                " (1.1): the file is cut short: its pixels run to byte 2102, but the file ends at byte 1261\n"
                "import: refused " +
                betaFile +
                " (1.2): the file is cut short: its pixels run to byte 2358, but the file ends at byte 1414\n"
                "import: refused " +
                pairFile +
                " (2.1): the pixel at (9, 17) has colour index 2, but the palette has 2 colours\n"
                "import: refused " +
                hugeFile +
                " (2.2): the picture is 65535 x 65535 pixels, but the entry's picture is 48 x 16\n"
                "import: 0 unchanged, 0 changed, 4 refused\n");
  // Two of the four files are cut off after valid pixels; not even those may reach the archive.
  EXPECT_EQ(ReadFileBytes(Disc.Archive), before);
}

// Numbers count from 1: a file of entry 0 or section 0 names no entry, like one past the catalogue's end,
// and the other files go in.
TEST_F(ImportFromFolder, AFileOfEntryZeroNamesNoEntryAndTheRestGoesIn) {
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(20, 4, 3, 3, Color15Of(0, 31, 31));
  WriteBmpFile(beta, (Edits / "01-002 Beta.bmp").string());
  // Both misnumbered files hold whole, unedited pictures, so nothing but their numbers can be the
  // reason for the refusal.
  WriteBmpFile(Shown({Disc.Offsets[0]}), (Edits / "01-000 Zero.bmp").string());
  WriteBmpFile(Shown({Disc.Offsets[0]}), (Edits / "00-001 Nothing.bmp").string());
  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err, "import: changed " + (Edits / "01-002 Beta.bmp").string() +
                            " (1.2): 1 tile, 1 palette\n"
                            "import: refused " +
                            (Edits / "00-001 Nothing.bmp").string() +
                            ": the catalogue has no entry 0.1\n"
                            "import: refused " +
                            (Edits / "01-000 Zero.bmp").string() +
                            ": the catalogue has no entry 1.0\n"
                            "import: 0 unchanged, 1 changed, 2 refused\n");
  Render(Disc.Dir, "ALL.DAT", Disc.Offset(1), "beta.png");
  if (HavePil()) {
    EXPECT_EQ(PilDescription(Disc.Dir / "beta.png"), ExpectedPngDescription(beta));
  }
}

// A pair L&R whose right record R lies before L, with more sheet rows than tiles: R's decoding reads on
// into L, whose new bytes the unchanged R must not take back. Each size of L against R, with R before L and,
// as a control, after it; the picture is decoded from the archive as written.
TEST(ImportCommand, APairWhoseRightRecordReadsIntoItsLeftRecordTakesTheEditOfTheLeftHalf) {
  struct Case {
    const char* Name;
    int LeftWidth, LeftHeight, RightWidth, RightHeight;
  } cases[] = {
      {"equal sizes", 2, 4, 2, 4},          {"a narrower left record", 1, 4, 2, 4},
      {"a wider left record", 3, 4, 2, 4},  {"a lower left record", 2, 2, 2, 4},
      {"a higher left record", 2, 6, 2, 3},
  };
  for (const Case& c : cases) {
    // R: one band of 16 tiles of data, a sheet of RightHeight bands; every cell shows a tile of band 0.
    TRecordFixture right = SizedRecord(16, 16, c.RightWidth, c.RightHeight);
    // One map value for every cell makes the right picture depend on its first band alone. That
    // band is its own data, so the right half looks the same before and after the edit, although
    // its sheet reaches into the left record.
    right.Map.assign(static_cast<std::size_t>(c.RightWidth * c.RightHeight), 1);
    right.MirrorPalettes();
    right.PatternTiles();
    const std::vector<std::uint8_t> left = EncodeRecord(CellPicture(c.LeftWidth, c.LeftHeight, 4));
    for (const bool rightFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (rightFirst ? ", right record first" : ", left record first"));
      const TTempDir dir;
      const TArchiveImage image =
          BuildArchive(rightFirst ? std::vector{right.Bytes(), left} : std::vector{left, right.Bytes()}, 64);
      std::vector<std::uint8_t> bytes = image.Bytes;
      // Adds 32768 bytes, 16 bands of 16 tiles at 128 bytes each. The tallest right sheet here has
      // four bands, so whichever record lies last has enough bytes behind it.
      bytes.resize(bytes.size() + 16 * 128 * 16, 0x3C);  // what the sheets read past the last record
      dir.Write("ALL.DAT", bytes);
      const std::int32_t rightAt = image.Offsets[rightFirst ? 0 : 1];
      const std::int32_t leftAt = image.Offsets[rightFirst ? 1 : 0];
      if (rightFirst) {
        // Guards the setup: the right sheet must end beyond the first band of the left record's
        // tiles, or the case would test nothing. After the 16-byte header each band is 2048 bytes,
        // so with four bands the records may begin less than 6144 bytes apart, and with three less
        // than 4096.
        ASSERT_GT(rightAt + 16 + 128 * 16 * c.RightHeight, leftAt + 16 + 128 * 16);  // R reads L's tiles
      }
      const std::string ref = std::to_string(leftAt) + "&" + std::to_string(rightAt);
      TBitmap15 wanted = DrawInProcess(dir / "ALL.DAT", {leftAt, rightAt});
      // A pair shows the left record no larger than the right one, so the edit must stay within
      // the smaller of the two sizes. Outside it lies the black strip or a part that is cut off.
      const int shownWidth = 16 * std::min(c.LeftWidth, c.RightWidth);
      const int shownHeight = 16 * std::min(c.LeftHeight, c.RightHeight);
      wanted.Fill(2, 2, 5, 5, Color15Of(31, 31, 31));
      // Paints the last visible cell of the left record. For a left of 3 x 4 cells against a right
      // of 2 x 4 this is pixel (28, 61), in cell (1, 3). In every case it is another cell than (0,
      // 0), hence the two tiles and two palettes.
      wanted.Fill(shownWidth - 4, shownHeight - 3, 2, 2, Color15Of(0, 31, 0));
      WritePngFile(wanted, (dir / "pair.png").string());

      const ProcessResult result = RunImport(dir, {"--archive", "ALL.DAT", "--ref", ref, "pair.png"});
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
      EXPECT_EQ(result.Err, "import: changed pair.png (" + ref +
                                "): 2 tiles, 2 palettes\nimport: 0 unchanged, 1 changed, 0 refused\n");
      Render(dir, "ALL.DAT", ref, "written.png");
      if (HavePil()) {
        EXPECT_EQ(PilDescription(dir / "written.png"), ExpectedPngDescription(wanted));
      }
      // This check also runs without PIL. It decodes both records from the written file, so it
      // would catch old tile bytes put back through the right record.
      EXPECT_TRUE(SamePixels(DrawInProcess(dir / "ALL.DAT", {leftAt, rightAt}), wanted));
      // A second import of the same picture finds nothing to do, which shows that the written
      // archive gives back the picture exactly.
      const ProcessResult again = RunImport(dir, {"--archive", "ALL.DAT", "--ref", ref, "pair.png"});
      EXPECT_EQ(again.Err, "import: 1 unchanged, 0 changed, 0 refused\n");
    }
  }
}

// The sample disc's entry 3.1 has as many tiles as its sheet has places: its last tile row ends where
// its palette table begins, which touches the palette of tile 0 but does not overlap it.
TEST(ImportCommand, ARecordWhoseTileDataEndsWhereItsPalettesBeginTakesAnEdit) {
  const TTempDir dir;
  WriteSampleDisc(dir.Path().string());
  ASSERT_EQ(
      RunCli({"export", "--archive", ".", "--out", "edits", "--format", "png", "--section", "3"}, dir.Path())
          .ExitCode,
      0);
  fs::path file;
  // The rest of the exported name comes from the catalogue, so the file is found by its number.
  // rfind at position 0 tests for a prefix.
  for (const auto& entry : fs::directory_iterator(dir / "edits"))
    if (entry.path().filename().string().rfind("03-001 ", 0) == 0) file = entry.path();
  ASSERT_FALSE(file.empty());
  const std::string archive = (dir / "ALL.DAT").string();
  std::ifstream in(archive, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const std::int32_t offset = 0x29000;
  // Read straight from the record's header. The assertions below confirm that the sheet has no
  // free place, 16 tiles for each map row, so an edit to the sample disc that breaks this
  // precondition is noticed here.
  const int tileCount = bytes[offset + 4];
  const int mapWidth = bytes[offset + 8];
  const int mapHeight = bytes[offset + 9];
  ASSERT_EQ(tileCount, 16 * mapHeight);
  ASSERT_EQ(mapWidth, 16);
  TBitmap15 wanted = DrawInProcess(archive, {offset});
  // Tile 0, whose palette begins where the tile data ends, and the last tile, each painted in a colour of
  // its own (every tile has 16).
  const int lastX = 16 * 15;
  const int lastY = 16 * (mapHeight - 1);
  // The colour is one that the tile already has, taken from its corner pixel (15, 15), outside the
  // painted square. No new colour is needed, so the palettes stay as they are and the import
  // reports 0 of them.
  wanted.Fill(3, 3, 6, 6, wanted.Row(15)[15]);
  wanted.Fill(lastX + 8, lastY + 8, 8, 8, wanted.Row(lastY)[lastX]);
  // Painting with a colour of the same tile could leave the picture as it was; then the import
  // would have nothing to write.
  ASSERT_FALSE(SamePixels(wanted, DrawInProcess(archive, {offset})));
  WritePngFile(wanted, file.string());
  const ProcessResult result = RunImport(dir, {"--archive", ".", "--from", "edits"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  // The folder holds the three entries of section 3, so the other two come back unchanged. Its
  // path was given as a relative one and is printed that way.
  EXPECT_EQ(result.Err, "import: changed edits/" + file.filename().string() +
                            " (3.1): 2 tiles, 0 palettes\nimport: 2 unchanged, 1 changed, 0 refused\n");
  // The dollar sign marks a hexadecimal offset; this is the record at 0x29000 edited above.
  Render(dir, ".", "$29000", "written.png");
  if (HavePil()) {
    EXPECT_EQ(PilDescription(dir / "written.png"), ExpectedPngDescription(wanted));
  }
}

// The archive's writes fail, as on a full disk: the message says what the archive holds.
ssize_t FullDisk(int, const void*, std::size_t, off_t) {
  errno = ENOSPC;
  return -1;
}

// The command runs inside the test process here, through cli::RunCli, because the replaced write
// function would not reach a separate process.
TEST_F(ImportFromFolder, AFullDiskIsReportedWithTheArchiveAsItWas) {
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(0, 0, 4, 4, Color15Of(31, 31, 31));
  const std::string picture = (Edits / "beta.bmp").string();
  WriteBmpFile(beta, picture);
  const std::string before = ReadFileBytes(Disc.Archive);
  std::ostringstream out;
  std::ostringstream err;
  cli::TCliIo io{out, err, false, {}};
  {
    // Starts from the real functions and replaces the write alone, so opening and reading work as
    // usual. The override lasts until the end of the block, before the archive is checked.
    TSysIo fullDisk = SysIo();
    fullDisk.Pwrite = &FullDisk;
    const TSysIoOverride full(fullDisk);
    EXPECT_EQ(
        cli::RunCli({"import", "--archive", Disc.Archive.string(), "--ref", Disc.Offset(1), picture}, io), 3);
  }
  EXPECT_EQ(err.str(),
            "quillmar-cli: " + Disc.Archive.string() +
                " could not be written (I/O ｴﾗｰ (28): No space left on device); it is as it was\n");
  // Backs up the message's claim with the bytes themselves. The journal beside the archive must be
  // gone as well, as there is nothing left to restore.
  EXPECT_EQ(ReadFileBytes(Disc.Archive), before);
  EXPECT_FALSE(fs::exists(Disc.Archive.string() + ".import-journal"));
}

}  // namespace
}  // namespace quillmar::testing
