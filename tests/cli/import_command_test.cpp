// The import command end to end: an unedited export comes back without a byte changed, edits come back
// exactly, refusals name the file, the entry, the cell and why, and the summary and exit code tell the rest.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "decode/support/record_fixture.h"
#include "export/bmp_writer.h"
#include "export/png_writer.h"
#include "disc/image_writer.h"
#include "platform/sys_io.h"
#include "platform/read_stream.h"
#include "sample/sample_disc.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

constexpr Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>(r << 10 | g << 5 | b);
}

ProcessResult RunImport(const TTempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "import");
  return RunCli(args, dir.Path());
}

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
  for (int i = 0; i < 20000; i += 1001) largeMap.Map[i] = 1;
  largeMap.MirrorPalettes();
  largeMap.PatternTiles();
  const TRecordFixture empty = SizedRecord(0, 0, 0, 0);
  TRecordFixture sparse = SizedRecord(16, 16, 4, 1);  // a narrow left record beside a wider one
  sparse.Map = {1, 0, 0, 1};
  const TArchiveFile archive(
      {pastData.Bytes(), pastCount.Bytes(), largeMap.Bytes(), empty.Bytes(), sparse.Bytes()}, 8,
      std::vector<std::uint8_t>(100, 0x5A));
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
  const std::string before = ReadFileBytes(archive.Path());
  const TTempDir dir;
  for (const Case& c : cases) {
    for (const char* file : {"picture.bmp", "picture.png"}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + file);
      const ProcessResult render =
          RunCli({"render", "--archive", archive.Path(), "--ref", c.Ref, "-o", file}, dir.Path());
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

class ImportFromFolder : public ::testing::Test {
 protected:
  TFixtureDisc Disc{{CellPicture(2, 2, 1, {3}), CellPicture(3, 1, 2), CellPicture(1, 1, 3)}};
  TTempDir Edits;

  void SetUp() override {
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[First]"},
                                             {Disc.Offset(0) + " Alpha"},
                                             {Disc.Offset(1) + " Beta"},
                                             {"[Second]"},
                                             {Disc.Offset(2) + "&" + Disc.Offset(0) + " Pair"},
                                             {Disc.Offset(1) + " Beta again"}});
  }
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
  alpha.Fill(2, 2, 4, 4, Rgb(31, 31, 0));
  WritePngFile(alpha, (Edits / "01-001 renamed by hand.png").string());
  TBitmap15 pair = Shown({Disc.Offsets[2], Disc.Offsets[0]});
  pair.Fill(52, 20, 2, 2, Rgb(1, 1, 1));  // the black cell of Alpha
  WriteBmpFile(pair, (Edits / "02-001 Pair.bmp").string());
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(40, 0, 2, 2, Rgb(0, 31, 0));
  WriteBmpFile(beta, (Edits / "02-002 Beta again.bmp").string());
  WriteBmpFile(TBitmap15(16, 16), (Edits / "01-009 Missing.bmp").string());
  Edits.Write("notes.txt", std::string("not a picture\n"));
  const std::string before = ReadFileBytes(Disc.Archive);
  const std::string refusals = "import: refused " + (Edits / "01-009 Missing.bmp").string() +
                               ": the catalogue has no entry 1.9\n" + "import: refused " +
                               (Edits / "02-001 Pair.bmp").string() +
                               " (2.1): cell (3, 1) is an empty cell, which is always black\n";

  const ProcessResult dry = Import({"--dry-run"});
  EXPECT_EQ(dry.ExitCode, 1);
  EXPECT_EQ(dry.Err, refusals + "import: 0 unchanged, 2 changed, 2 refused (dry run: nothing written)\n");
  EXPECT_EQ(ReadFileBytes(Disc.Archive), before);

  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err, refusals + "import: 0 unchanged, 2 changed, 2 refused\n");
  ASSERT_EQ(
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(0), "-o", "alpha.png"}, Disc.Dir.Path())
          .ExitCode,
      0);
  ASSERT_EQ(
      RunCli({"render", "--archive", "ALL.DAT", "--ref", Disc.Offset(1), "-o", "beta.png"}, Disc.Dir.Path())
          .ExitCode,
      0);
  EXPECT_NE(ReadFileBytes(Disc.Archive), before);
  if (HavePil()) {
    EXPECT_EQ(PilDescription(Disc.Dir / "alpha.png"), ExpectedPngDescription(alpha));
    EXPECT_EQ(PilDescription(Disc.Dir / "beta.png"), ExpectedPngDescription(beta));
  }

  // Run again, the edits are in: everything but the refusals is unchanged.
  const ProcessResult again = Import({"--section", "1"});
  EXPECT_EQ(again.Err, "import: refused " + (Edits / "01-009 Missing.bmp").string() +
                           ": the catalogue has no entry 1.9\nimport: 1 unchanged, 0 changed, 1 refused\n");
  EXPECT_EQ(again.ExitCode, 1);
}

TEST_F(ImportFromFolder, TwoEditsOfOneRecordAndTooManyColoursAreNamed) {
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(0, 0, 2, 2, Rgb(0, 31, 0));
  WriteBmpFile(beta, (Edits / "01-002 Beta.bmp").string());
  beta.Fill(0, 0, 2, 2, Rgb(31, 0, 0));
  WriteBmpFile(beta, (Edits / "02-002 Beta again.bmp").string());
  TBitmap15 alpha = Shown({Disc.Offsets[0]});
  for (int i = 0; i < 20; ++i) alpha.Row(i % 16)[i / 16] = Rgb(i, 0, 31 - i);
  WriteBmpFile(alpha, (Edits / "01-001 Alpha.bmp").string());

  const ProcessResult exact = Import({"--exact", "--dry-run"});
  EXPECT_EQ(exact.ExitCode, 1);
  const std::string alphaFile = (Edits / "01-001 Alpha.bmp").string();
  const std::string betaAgain = (Edits / "02-002 Beta again.bmp").string();
  const std::string conflict = "import: refused " + betaAgain + " (2.2): its record at offset " +
                               Disc.Offset(1) + " is also changed by " +
                               (Edits / "01-002 Beta.bmp").string() + "\n";
  EXPECT_EQ(exact.Err, "import: refused " + alphaFile +
                           " (1.1): cell (0, 0) shows tile 0 in 23 colours; a tile holds 16\n" + conflict +
                           "import: 0 unchanged, 1 changed, 2 refused (dry run: nothing written)\n");

  const ProcessResult reduced = Import({});
  EXPECT_EQ(reduced.ExitCode, 1);
  EXPECT_EQ(reduced.Err.substr(0, reduced.Err.find(", largest")),
            "import: " + alphaFile + " (1.1): tile 0 at cell (0, 0) reduced from 23 to 16 colours");
  EXPECT_NE(reduced.Err.find(conflict + "import: 0 unchanged, 2 changed, 1 refused\n"), std::string::npos)
      << reduced.Err;

  // 2.2 alone changes the record; then 2.2's file shows it as the archive holds it, and 1.2's green edit
  // would undo what 2.2 keeps.
  beta.Fill(0, 0, 2, 2, Rgb(0, 0, 31));
  WriteBmpFile(beta, betaAgain);
  const ProcessResult kept = Import({"--section", "2"});
  EXPECT_EQ(kept.Err, "import: 0 unchanged, 1 changed, 0 refused\n");
  const ProcessResult both = Import({"--exact"});
  EXPECT_EQ(both.Err, "import: refused " + alphaFile +
                          " (1.1): cell (0, 0) shows tile 0 in 23 colours; a tile holds 16\n"
                          "import: refused " +
                          (Edits / "01-002 Beta.bmp").string() + " (1.2): its record at offset " +
                          Disc.Offset(1) + " is also shown by " + betaAgain +
                          ", which keeps it as it is\n"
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
    const TReadStream viewer(archive, "q:\\ALL.DAT");
    const ProcessResult busy = Import({});
    EXPECT_EQ(busy.ExitCode, 3);
    EXPECT_EQ(busy.Err,
              "quillmar-cli: ALL.DAT is in use (by the viewer or another command); import needs it alone\n");
  }
  Disc.Dir.Write("game.iso", MakeIsoImage({{"ALL.DAT", ReadFileBytes(archive)}}, "GAME"));
  const ProcessResult image = RunImport(Disc.Dir, {"--archive", "game.iso", "--ref", "0", "x.bmp"});
  EXPECT_EQ(image.ExitCode, 3);
  EXPECT_EQ(image.Err,
            "quillmar-cli: game.iso is a disc image; import writes only into an archive file: "
            "'quillmar-cli extract' it first and import into the extracted ALL.DAT\n");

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

TEST_F(ImportFromFolder, TwoFilesOfOneEntryAreBothRefused) {
  const TBitmap15 beta = Shown({Disc.Offsets[1]});
  WriteBmpFile(beta, (Edits / "01-002 Beta.bmp").string());
  WritePngFile(beta, (Edits / "01-002 Beta edited.png").string());
  const ProcessResult result = Import({});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err, "import: refused " + (Edits / "01-002 Beta edited.png").string() +
                            " and 01-002 Beta.bmp: both name entry 1.2\n"
                            "import: 0 unchanged, 0 changed, 1 refused\n");
}

// The archive's writes fail, as on a full disk: the message says what the archive holds.
ssize_t FullDisk(int, const void*, std::size_t, off_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(ImportFromFolder, AFullDiskIsReportedWithTheArchiveAsItWas) {
  TBitmap15 beta = Shown({Disc.Offsets[1]});
  beta.Fill(0, 0, 4, 4, Rgb(31, 31, 31));
  const std::string picture = (Edits / "beta.bmp").string();
  WriteBmpFile(beta, picture);
  const std::string before = ReadFileBytes(Disc.Archive);
  std::ostringstream out;
  std::ostringstream err;
  cli::TCliIo io{out, err, false, {}};
  {
    TSysIo fullDisk = SysIo();
    fullDisk.Pwrite = &FullDisk;
    const TSysIoOverride full(fullDisk);
    EXPECT_EQ(
        cli::RunCli({"import", "--archive", Disc.Archive.string(), "--ref", Disc.Offset(1), picture}, io), 3);
  }
  EXPECT_EQ(err.str(),
            "quillmar-cli: " + Disc.Archive.string() +
                " could not be written (I/O ｴﾗｰ (28): No space left on device); it is as it was\n");
  EXPECT_EQ(ReadFileBytes(Disc.Archive), before);
  EXPECT_FALSE(fs::exists(Disc.Archive.string() + ".import-journal"));
}

}  // namespace
}  // namespace quillmar::testing
