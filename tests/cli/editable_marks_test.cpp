// export --editable marks exactly the cells that import refuses to change: a random edit of each cell of
// every entry, imported alone, is refused where the marked picture differs from the exported one, and taken
// where it does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "catalog/catalog_loader.h"
#include "cli/commands.h"
#include "decode/record_encoder.h"
#include "decode/support/record_fixture.h"
#include "export/png_writer.h"
#include "import/import_run.h"
#include "import/picture_file_reader.h"
#include "sample/sample_disc.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

class TRefusals : public TImportListener {
 public:
  std::vector<std::string> Reasons;
  void Recovered(TRecovery, const std::string&, const std::string&) override {}
  void PassedOver(const std::string&, const std::string&) override {}
  void Reduced(const std::string&, const std::string&, const TColorReduction&) override {}
  void Changed(const std::string&, const std::string&, int, int) override {}
  void Refused(const std::vector<std::string>&, const std::string&, const std::string& reason) override {
    Reasons.push_back(reason);
  }
};

bool CellDiffers(const TBitmap15& a, const TBitmap15& b, int column, int row) {
  for (int y = 16 * row; y < std::min(16 * row + 16, a.Height()); ++y)
    for (int x = 16 * column; x < std::min(16 * column + 16, a.Width()); ++x)
      if (a.Row(y)[x] != b.Row(y)[x]) return true;
  return false;
}

// Exports dir's archive with --editable and imports a random edit of each cell of each entry alone; returns
// how many cells were marked and how many not.
std::pair<int, int> CheckMarksAgainstImport(const fs::path& dir, std::uint32_t seed) {
  const ProcessResult exported =
      RunCli({"export", "--archive", ".", "--out", "out", "--format", "png", "--editable"}, dir);
  EXPECT_EQ(exported.ExitCode, 0) << exported.Err;
  SectionTable table;
  cli::LoadCatalogFile((dir / "Quillmar.dat").string(), table);
  std::mt19937 random(seed);
  int marked = 0;
  int unmarked = 0;
  const TTempDir edits;
  for (const auto& entry : fs::directory_iterator(dir / "out")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const TBitmap15 plain = ReadPictureFile(entry.path().string());
    const TBitmap15 marks = ReadPictureFile((dir / "out" / "editable" / name).string());
    EXPECT_EQ(marks.Width(), plain.Width());
    EXPECT_EQ(marks.Height(), plain.Height());
    for (int row = 0; 16 * row < plain.Height(); ++row) {
      for (int column = 0; 16 * column < plain.Width(); ++column) {
        const bool isMarked = CellDiffers(plain, marks, column, row);
        (isMarked ? marked : unmarked) += 1;
        TBitmap15 edited = plain;
        const int x = 16 * column + static_cast<int>(random() % 16);
        const int y = 16 * row + static_cast<int>(random() % 16);
        if (x >= plain.Width() || y >= plain.Height()) continue;
        edited.Row(y)[x] = static_cast<Color15>((edited.Row(y)[x] + 1 + random() % 0x7FFE) & 0x7FFF);
        for (const auto& old : fs::directory_iterator(edits.Path())) fs::remove(old.path());
        WritePngFile(edited, (edits / name).string());
        TImportRequest request;
        request.Archive = LocateArchiveAt((dir / "ALL.DAT").string());
        request.ArchiveArgument = "ALL.DAT";
        request.FromDir = edits.Path().string();
        request.Table = &table;
        request.DryRun = true;
        TRefusals refusals;
        const TImportTally tally = RunImportRequest(request, refusals);
        EXPECT_EQ(tally.Refused, isMarked ? 1u : 0u)
            << "cell (" << column << ", " << row << ")"
            << (refusals.Reasons.empty() ? "" : ": " + refusals.Reasons[0]);
      }
    }
  }
  return {marked, unmarked};
}

TEST(EditableMarks, TheSampleDiscsMarksAreTheCellsThatImportRefuses) {
  const TTempDir dir;
  WriteSampleDisc(dir.Path().string());
  const auto [marked, unmarked] = CheckMarksAgainstImport(dir.Path(), 20);
  EXPECT_GT(marked, 0);
  EXPECT_GT(unmarked, 0);
}

TEST(EditableMarks, AGeneratedArchivesMarksAreTheCellsThatImportRefuses) {
  // Tiles read past the tile data and palettes run into by sheet rows, tiles past the palettes, empty
  // cells, the black strip of a pair and a pair of one record twice.
  TRecordFixture pastData = SizedRecord(3, 3, 2, 2);
  pastData.Map = {1, 0, 1, 1};
  pastData.MirrorPalettes();
  pastData.PatternTiles();
  TRecordFixture pastPalettes = SizedRecord(16, 5, 4, 2);
  pastPalettes.Map = {1, 1, 1, 1, 1, 1, 0, 1};
  pastPalettes.MirrorPalettes();
  pastPalettes.PatternTiles();
  const std::vector<std::uint8_t> cells = EncodeRecord(CellPicture(3, 2, 5, {1, 4}));
  const TTempDir dir;
  const TArchiveImage image = BuildArchive({cells, pastData.Bytes(), pastPalettes.Bytes()}, 64);
  dir.Write("ALL.DAT", image.Bytes);
  const auto at = [&](std::size_t i) { return std::to_string(image.Offsets[i]); };
  WriteCatalog(dir / "Quillmar.dat", {{"[Records]"},
                                      {at(1) + " Past data"},
                                      {at(2) + " Past palettes"},
                                      {at(0) + " Cells"},
                                      {"[Pairs]"},
                                      {at(1) + "&" + at(0) + " Strip"},
                                      {at(0) + "&" + at(0) + " Twice"}});
  const auto [marked, unmarked] = CheckMarksAgainstImport(dir.Path(), 7);
  EXPECT_GT(marked, 20);
  EXPECT_GE(unmarked, 10);
}

}  // namespace
}  // namespace quillmar::testing

namespace quillmar::testing {
namespace {

// The report ends with a legend line for each marking shown; a link planted as editable/ is not followed.
TEST(EditableMarks, TheLegendNamesEachMarkingAndALinkedFolderIsRefused) {
  const TFixtureDisc disc({CellPicture(2, 1, 1, {1}), CellPicture(3, 1, 2)});
  WriteCatalog(disc.Dir / "Quillmar.dat",
               {{"[One]"}, {disc.Offset(0) + " Alpha"}, {disc.Offset(0) + "&" + disc.Offset(1) + " Pair"}});
  const ProcessResult result =
      RunCli({"export", "--archive", "ALL.DAT", "--out", "out", "--editable"}, disc.Dir.Path());
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_NE(result.Err.find("exported 2 of 2 entries to out in "), std::string::npos) << result.Err;
  EXPECT_EQ(result.Err.substr(result.Err.find("editable/")),
            "editable/: red hatch: empty cells, always black\n"
            "editable/: red hatch: beside the left record of a pair, where the pair shows black\n");
  EXPECT_TRUE(fs::exists(disc.Dir / "out" / "01-001 Alpha.bmp"));
  EXPECT_TRUE(fs::exists(disc.Dir / "out" / "editable" / "01-001 Alpha.png"));
  if (HavePil()) {
    // The fast compression's file, as an independent reader sees it: what import's reader sees.
    const fs::path pair = disc.Dir / "out" / "editable" / "01-002 Pair.png";
    EXPECT_EQ(PilDescription(pair), ExpectedPngDescription(ReadPictureFile(pair.string())));
    EXPECT_EQ(PilDescription(pair).substr(0, 10), "96 16 RGB ");
  }

  // import never reads the marked pictures, whose hatches a pair of one record twice would take; it reads
  // the folder above them as if they were not there.
  const ProcessResult marked =
      RunCli({"import", "--archive", "ALL.DAT", "--from", "out/editable"}, disc.Dir.Path());
  EXPECT_EQ(marked.ExitCode, 3);
  EXPECT_EQ(marked.Err,
            "quillmar-cli: out/editable holds the marked pictures of 'export --editable', which import never "
            "reads: edit the pictures in the folder above it and import those\n");
  const ProcessResult above = RunCli({"import", "--archive", "ALL.DAT", "--from", "out"}, disc.Dir.Path());
  EXPECT_EQ(above.ExitCode, 0);
  EXPECT_EQ(above.Err, "import: 2 unchanged, 0 changed, 0 refused\n");

  fs::create_directory(disc.Dir / "elsewhere");
  fs::create_directory(disc.Dir / "linked");
  fs::create_directory_symlink("../elsewhere", disc.Dir / "linked" / "editable");
  const ProcessResult linked =
      RunCli({"export", "--archive", "ALL.DAT", "--out", "linked", "--editable"}, disc.Dir.Path());
  EXPECT_EQ(linked.ExitCode, 3);
  EXPECT_EQ(linked.Err, "quillmar-cli: ﾌｧｲﾙ linked/editable を作成できません\n");
  EXPECT_TRUE(fs::is_empty(disc.Dir / "elsewhere"));
}

// A PNG export's marked picture is the picture itself where nothing is marked, the same file byte for byte,
// and otherwise the picture with the hatch over the marked cells alone, as an independent reader sees them.
TEST(EditableMarks, APngExportsMarkedPictureIsThePictureHatchedInItsMarkedCellsOnly) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  const TFixtureDisc disc({CellPicture(3, 1, 1, {1}), CellPicture(2, 1, 2)});
  WriteCatalog(disc.Dir / "Quillmar.dat",
               {{"[One]"}, {disc.Offset(0) + " Hatched"}, {disc.Offset(1) + " Whole"}});
  const ProcessResult result = RunCli(
      {"export", "--archive", "ALL.DAT", "--out", "out", "--format", "png", "--editable"}, disc.Dir.Path());
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const fs::path out = disc.Dir / "out";
  EXPECT_EQ(ReadFileBytes(out / "editable" / "01-002 Whole.png"), ReadFileBytes(out / "01-002 Whole.png"));

  const std::string plain = PilDescription(out / "01-001 Hatched.png");
  const std::string marked = PilDescription(out / "editable" / "01-001 Hatched.png");
  const std::string head = "48 16 RGB ";
  ASSERT_EQ(plain.substr(0, head.size()), head) << plain.substr(0, 100);
  ASSERT_EQ(marked.substr(0, head.size()), head) << marked.substr(0, 100);
  ASSERT_EQ(marked.size(), plain.size());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 48; ++x) {
      const std::size_t at = head.size() + 6 * static_cast<std::size_t>(48 * y + x);
      // The empty cell is black: the hatch's stripes of red, red through half of black, and black.
      const char* const hatch[] = {"ff0000", "ff0000", "840000", "000000"};
      const std::string expected = x / 16 == 1 ? hatch[(x + y) % 4] : plain.substr(at, 6);
      ASSERT_EQ(marked.substr(at, 6), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
}

// A picture too large for its PNG's rows to be kept is marked the same way: its few drawn cells are the
// picture's own, every empty cell is hatched.
TEST(EditableMarks, APictureTooLargeToKeepItsRowsIsHatchedInItsMarkedCellsOnly) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  constexpr int kCells = 130, kRows = 88;  // rows of more than 8 MiB
  TBitmap15 picture(16 * kCells, 16 * kRows);
  const TBitmap15 drawn = CellPicture(3, 1, 4);
  const int drawnAt[][2] = {{0, 0}, {1, 0}, {kCells - 1, kRows - 1}};
  for (int i = 0; i < 3; ++i)
    picture.CopyRect(16 * drawnAt[i][0], 16 * drawnAt[i][1], drawn, 16 * i, 0, 16, 16);
  const TFixtureDisc disc({picture});
  WriteCatalog(disc.Dir / "Quillmar.dat", {{"[One]"}, {disc.Offset(0) + " Large"}});
  const ProcessResult result = RunCli(
      {"export", "--archive", "ALL.DAT", "--out", "out", "--format", "png", "--editable"}, disc.Dir.Path());
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::string plain = PilDescription(disc.Dir / "out" / "01-001 Large.png");
  const std::string marked = PilDescription(disc.Dir / "out" / "editable" / "01-001 Large.png");
  const std::string head = std::to_string(16 * kCells) + " " + std::to_string(16 * kRows) + " RGB ";
  ASSERT_EQ(plain.substr(0, head.size()), head) << plain.substr(0, 100);
  ASSERT_EQ(marked.size(), plain.size());
  const char* const hatch[] = {"ff0000", "ff0000", "840000", "000000"};
  for (int y = 0; y < 16 * kRows; ++y) {
    for (int x = 0; x < 16 * kCells; ++x) {
      const std::size_t at = head.size() + 6 * (static_cast<std::size_t>(16 * kCells) * y + x);
      bool isDrawn = false;
      for (const auto& cell : drawnAt) isDrawn = isDrawn || (x / 16 == cell[0] && y / 16 == cell[1]);
      if (marked.compare(at, 6, isDrawn ? plain.substr(at, 6) : hatch[(x + y) % 4]) != 0) {
        FAIL() << "pixel (" << x << ", " << y << "): " << marked.substr(at, 6);
      }
    }
  }
}

}  // namespace
}  // namespace quillmar::testing
