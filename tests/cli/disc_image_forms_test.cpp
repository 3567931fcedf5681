// Every form of disc image that owners hold gives the files that the plain archive gives: images made by
// independent tools where Debian has one (genisoimage, chdman, gzip, xz), else by the writers of the
// container tests and checked by an independent reader (nrg2iso, iat, ccd2iso, toc2cue); on the command
// line and as a drive of the dosdevices folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "disc/container_writers.h"
#include "support/cli_fixture.h"
#include "support/disc_images.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

class DiscImageForms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"genisoimage", "chdman", "gzip", "xz", "nrg2iso", "iat", "ccd2iso", "toc2cue"}) {
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_EQ(RunCli({(Dir / "folder").string()}, Dir.Path(), {}, QUILLMAR_SAMPLE_DISC_PATH).ExitCode, 0);
    fs::create_directory(Dir / "root");
    fs::copy_file(Dir / "folder/ALL.DAT", Dir / "root/ALL.DAT");
    fs::copy_file(Dir / "folder/Quillmar.dat", Dir / "Quillmar.dat");
    Iso = Genisoimage("root", "plain.iso");
  }

  // An image of plain ISO 9660 names made by genisoimage from folder (inside Dir), with extra options.
  std::string Genisoimage(const std::string& folder, const std::string& iso, const std::string& options = "") {
    Run("genisoimage -quiet " + options + " -V GAME -o '" + iso + "' '" + folder + "'");
    return ReadFileBytes(Dir / iso);
  }

  void Run(const std::string& command) {
    const std::string inDir = "cd '" + Dir.Path().string() + "' && (" + command + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(inDir.c_str()), 0) << command;
  }

  // Every file that export writes into out, by name.
  std::vector<std::pair<std::string, std::string>> Exported(const std::string& archive, const std::string& out,
                                                            const std::vector<std::string>& env = {}) {
    const ProcessResult result =
        RunCli({"export", "--archive", archive, "--out", out, "--jobs", "3"}, Dir.Path(), env);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Err.find("warning"), std::string::npos) << result.Err;
    std::vector<std::pair<std::string, std::string>> files;
    if (!fs::exists(Dir / out)) return files;
    for (const auto& entry : fs::directory_iterator(Dir / out)) {
      files.emplace_back(entry.path().filename().string(), ReadFileBytes(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  TTempDir Dir;
  std::string Iso;
};

TEST_F(DiscImageForms, EveryFormExportsWhatTheArchiveExports) {
  const auto expected = Exported("folder", "from-folder");
  ASSERT_EQ(expected.size(), 14u);
  const std::int64_t sectors = static_cast<std::int64_t>(Iso.size() / 2048);
  const std::string mode1 = WrapSectors(Iso, FrameForm::Mode1Raw);
  const std::string mode2 = WrapSectors(Iso, FrameForm::Mode2Form1Raw);
  Dir.Write("game.bin", mode1);
  Dir.Write("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");

  // Cue sheets as rippers write them.
  Dir.Write("pregap.bin", std::string(150 * 2352, '\0') + mode2);
  Dir.Write("pregap.cue",
            "FILE \"pregap.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  Dir.Write("bom.cue", "\xEF\xBB\xBF" "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
  Dir.Write("Game.bin", mode1);
  Dir.Write("upper.cue", "FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  fs::create_directory(Dir / "sub");
  Dir.Write("sub/game.bin", mode1);
  Dir.Write("backslash.cue", "FILE \"sub\\game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  // CD-Extra: audio in the first session, the data track of the second holds the volume, its addresses
  // counted from the disc's start (300 frames of audio, then the 11,400 of the sessions' lead-out and
  // lead-in).
  Dir.Write("music.bin", std::string(300 * 2352, '\x11'));
  Dir.Write("extra.bin", WrapSectors(Genisoimage("root", "extra.iso", "-C 0,11700"), FrameForm::Mode1Raw));
  Dir.Write("extra.cue",
            "REM SESSION 01\nFILE \"music.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "REM SESSION 02\nFILE \"extra.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n");
  // Two sessions of data: the second's volume holds the newer archive.
  fs::create_directory(Dir / "old");
  Dir.Write("old/ALL.DAT", std::string(50000, '\x33'));
  Dir.Write("old.bin", WrapSectors(Genisoimage("old", "old.iso"), FrameForm::Mode1Raw));
  Dir.Write("sessions.cue",
            "REM SESSION 01\nFILE \"old.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "REM SESSION 02\nFILE \"extra.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n");

  // Descriptors that no Debian tool writes, checked by one that reads them.
  Dir.Write("game.nrg", MakeNrg({{Iso, 0x00, 2048, 150}}, true, true));
  Run("nrg2iso game.nrg nrg.iso");
  Dir.Write("game.mds", MakeMds({{0xAA, 2048, 0, 0, sectors, 1}}));
  Dir.Write("game.mdf", Iso);
  Run("iat game.mdf mdf.iso");
  Dir.Write("clone.ccd", MakeCcd({{1, 0, 1}}, {sectors}));
  Dir.Write("clone.img", mode1);
  Dir.Write("clone.sub", std::string(static_cast<std::size_t>(sectors) * 96, '\0'));
  Run("ccd2iso clone.img ccd.iso");
  Dir.Write("game.toc", "CD_ROM\n\nTRACK MODE1_RAW\nDATAFILE \"game.bin\"\n");
  Run("toc2cue game.toc toc.cue");
  for (const std::string iso : {"nrg.iso", "mdf.iso", "ccd.iso"}) {
    EXPECT_EQ(ReadFileBytes(Dir / iso).substr(0, Iso.size()), Iso) << iso << " is not what the writer was given";
  }

  // Raw frames of 2448 bytes (2352 and 96 of subchannel), alone.
  std::string frames2448;
  for (std::size_t at = 0; at < mode1.size(); at += 2352) frames2448 += mode1.substr(at, 2352) + std::string(96, '\0');
  Dir.Write("sub2448.img", frames2448);

  // CHD and compressed images, by the tools that write them.
  Run("chdman createcd -i game.cue -o game.chd");
  Run("gzip -k -c plain.iso > plain.iso.gz");
  Run("xz -k -c game.bin > game.bin.xz");

  for (const std::string image : {"pregap.cue", "bom.cue", "upper.cue", "backslash.cue", "extra.cue", "sessions.cue",
                                  "game.nrg", "game.mds", "clone.ccd", "game.toc", "toc.cue", "sub2448.img",
                                  "game.chd", "plain.iso.gz", "game.bin.xz"}) {
    SCOPED_TRACE(image);
    EXPECT_EQ(Exported(image, "from-" + image), expected);
  }

  // The same forms as drives of the dosdevices folder.
  fs::create_directories(Dir / "config/quillmar/dosdevices");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (Dir / "config").string()};
  char letter = 'k';
  for (const std::string image : {"game.nrg", "game.chd", "plain.iso.gz", "extra.cue"}) {
    SCOPED_TRACE(image);
    const std::string drive = std::string(1, letter++) + ":";
    fs::create_symlink(Dir / image, Dir / "config/quillmar/dosdevices" / drive);
    EXPECT_EQ(Exported(drive, "from-" + drive, env), expected);
  }
}

}  // namespace
}  // namespace quillmar::testing
