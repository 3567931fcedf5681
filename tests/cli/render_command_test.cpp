// The render command end to end: the program run on a fixture disc, its files compared with what the
// window's own drawing and export give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/bmp_writer.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

std::string HexOffset(std::int32_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "$%x", static_cast<unsigned>(offset));
  return text;
}

class RenderCommand : public ::testing::Test {
 protected:
  // Pictures of three sizes, so a pair of two of them shows which one sets the size.
  TFixtureDisc Disc{{CellPicture(2, 2, 1, {3}), CellPicture(3, 1, 2), CellPicture(1, 2, 3)}};

  ProcessResult Render(const std::string& ref, const std::string& out,
                       const std::string& archive = "ALL.DAT") {
    return RunCli({"render", "--archive", archive, "--ref", ref, "-o", out}, Disc.Dir.Path());
  }
  std::string ExpectedBmp(const std::vector<std::int32_t>& offsets) {
    const fs::path path = Disc.Dir / "expected.bmp";
    WriteBmpFile(DrawInProcess(Disc.Archive, offsets), path.string());
    return ReadFileBytes(path);
  }
};

TEST_F(RenderCommand, BmpIsTheFileTheWindowWritesForTheSamePicture) {
  const auto& o = Disc.Offsets;
  const struct {
    std::string Ref;
    std::vector<std::int32_t> Drawn;
  } cases[] = {
      {Disc.Offset(0), {o[0]}},
      {HexOffset(o[1]), {o[1]}},
      {"+" + Disc.Offset(2), {o[2]}},
      {Disc.Offset(0) + "&" + Disc.Offset(1), {o[0], o[1]}},  // the wider, lower second record sets the size
      {Disc.Offset(1) + "&" + Disc.Offset(0), {o[1], o[0]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ref);
    const ProcessResult result = Render(c.Ref, "out.bmp");
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    const std::string written = ReadFileBytes(Disc.Dir / "out.bmp");
    EXPECT_EQ(written, ExpectedBmp(c.Drawn));
    EXPECT_GT(written.size(), 54u);
  }
}

TEST_F(RenderCommand, PngHoldsTheSamePixelsForAnIndependentReader) {
  if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
  const std::string pair = Disc.Offset(2) + "&" + Disc.Offset(0);
  const std::string expected =
      ExpectedPngDescription(DrawInProcess(Disc.Archive, {Disc.Offsets[2], Disc.Offsets[0]}));
  for (const std::string name : {"out.png", "OUT.Png"}) {
    SCOPED_TRACE(name);
    const ProcessResult result = Render(pair, name);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(PilDescription(Disc.Dir / name), expected);
  }
}

TEST_F(RenderCommand, RecordWithoutCellsIsRefusedInBothFormatsAndTouchesNothing) {
  // Offset 0 lies in the zero bytes before the first record: a header of zeros, a picture without pixels.
  std::ofstream(Disc.Dir / "empty.png") << "kept";
  for (const std::string name : {"empty.bmp", "empty.png"}) {
    SCOPED_TRACE(name);
    const ProcessResult result = Render("0", name);
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Err, "quillmar-cli: " + name + ": the picture has no pixels; nothing was written\n");
  }
  EXPECT_FALSE(fs::exists(Disc.Dir / "empty.bmp"));
  EXPECT_EQ(ReadFileBytes(Disc.Dir / "empty.png"), "kept");
}

TEST_F(RenderCommand, FailuresAreOneLineWithTheWindowsMessage) {
  fs::create_directory(Disc.Dir / "nothing-here");
  const struct {
    std::string Archive;
    std::string Ref;
    std::string Out;
    std::string Err;
  } cases[] = {
      {"missing/ALL.DAT", "1", "x.bmp", "quillmar-cli: ﾌｧｲﾙ missing/ALL.DAT は開けません\n"},
      {"nothing-here", "1", "x.bmp", "quillmar-cli: ﾌｧｲﾙ nothing-here/ALL.DAT は開けません\n"},
      {"ALL.DAT", "12a", "x.bmp", "quillmar-cli: '12a' は整数ではありません\n"},
      {"ALL.DAT", Disc.Offset(0) + "&2&3", "x.bmp", "quillmar-cli: '2&3' は整数ではありません\n"},
      {"ALL.DAT", "", "x.bmp", "quillmar-cli: '' は整数ではありません\n"},
      {"ALL.DAT", "\xF0\x9F\x98\x80", "x.bmp", "quillmar-cli: '\xF0\x9F\x98\x80' は整数ではありません\n"},
      {"ALL.DAT", "-1", "x.bmp", "quillmar-cli: ｵﾌｾｯﾄ -1 は範囲外です\n"},
      // The second record of a pair fails after the first was drawn: no half picture is written.
      {"ALL.DAT", Disc.Offset(0) + "&-2", "x.bmp", "quillmar-cli: ｵﾌｾｯﾄ -2 は範囲外です\n"},
      {"ALL.DAT", Disc.Offset(0), "no/such/folder/x.bmp",
       "quillmar-cli: ﾌｧｲﾙ no/such/folder/x.bmp を作成できません\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Err);
    const ProcessResult result = Render(c.Ref, c.Out, c.Archive);
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Err, c.Err);
    EXPECT_EQ(result.Out, "");
    EXPECT_FALSE(fs::exists(Disc.Dir / "x.bmp"));
  }
}

TEST_F(RenderCommand, ArchiveMayBeAFolderOrADriveOfTheDriveTable) {
  // A disc mounted without its long names shows the archive in lower case.
  const fs::path disc = Disc.Dir / "disc";
  fs::create_directory(disc);
  fs::copy_file(Disc.Archive, disc / "all.dat");
  const fs::path dosdevices = Disc.Dir / "config" / "quillmar" / "dosdevices";
  fs::create_directories(dosdevices);
  fs::create_directory_symlink(disc, dosdevices / "q:");
  fs::create_directory(Disc.Dir / "blank");
  fs::create_directory_symlink(Disc.Dir / "blank", dosdevices / "r:");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (Disc.Dir / "config").string()};
  const std::string expected = ExpectedBmp({Disc.Offsets[1]});

  for (const std::string archive : {"disc", "disc/", "q:", "Q:"}) {
    SCOPED_TRACE(archive);
    fs::remove(Disc.Dir / "out.bmp");
    const ProcessResult result = RunCli(
        {"render", "--archive", archive, "--ref", Disc.Offset(1), "-o", "out.bmp"}, Disc.Dir.Path(), env);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_EQ(ReadFileBytes(Disc.Dir / "out.bmp"), expected);
  }
  // Messages name a drive's archive as the window does.
  for (const std::string drive : {"r:", "s:"}) {
    SCOPED_TRACE(drive);
    const ProcessResult result = RunCli(
        {"render", "--archive", drive, "--ref", Disc.Offset(1), "-o", "out.bmp"}, Disc.Dir.Path(), env);
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Err, "quillmar-cli: ﾌｧｲﾙ " + drive + "\\ALL.DAT は開けません\n");
  }
}

}  // namespace
}  // namespace quillmar::testing
