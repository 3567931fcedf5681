// The commands on disc images: every form of image gives the files that the extracted folder gives, the
// archive is copied out byte for byte, and an image without the archive fails as a missing archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/disc_images.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// Checks that the commands treat a disc image like the folder it was made from. SetUp builds a new
// temporary directory for each test, with one sample archive as a folder, as ISO images and as raw
// sector files, and the tests run the program there with relative paths. Results are compared with
// the folder's export or the archive's own bytes, or, for images that lack the archive, with the
// expected error text.
class DiscImageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp also keeps the test's body from running.
    if (!HaveXorriso()) GTEST_SKIP() << "xorriso is not installed";
    ASSERT_EQ(RunCli({(Dir / "folder").string()}, Dir.Path(), {}, QUILLMAR_SAMPLE_DISC_PATH).ExitCode, 0);
    fs::create_directory(Dir / "root");
    // The archive is moved into a folder of its own, so that the images made from root hold
    // nothing else. The link folder/disc made below leads to the same file.
    fs::rename(Dir / "folder/ALL.DAT", Dir / "root/ALL.DAT");
    fs::copy_file(Dir / "folder/Quillmar.dat", Dir / "Quillmar.dat");
    fs::create_directory_symlink(Dir / "root", Dir / "folder/disc");
    MakeIsoImage(Dir / "root", Dir / "game.iso", "SAMPLE");
    MakeIsoImage(Dir / "root", Dir / "plain.iso", "SAMPLE", /*rockRidge=*/false);
    const std::string plain = ReadFileBytes(Dir / "plain.iso");
    Dir.Write("game.bin", WrapSectors(plain, FrameForm::Mode2Form1Raw));
    Dir.Write("mode1.img", WrapSectors(plain, FrameForm::Mode1Raw));
    Dir.Write("bare.bin", WrapSectors(plain, FrameForm::Mode2Bare));
    // 75 sectors of 2352 bytes are one second of CD audio. It is the cue sheet's second track, so
    // the archive has to be found in the first.
    Dir.Write("audio.bin", std::string(2352 * 75, '\x22'));
    Dir.Write("game.cue",
              "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
              "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  }

  // Every file that export writes into out, by name.
  std::vector<std::pair<std::string, std::string>> Exported(const std::string& archive,
                                                            const std::string& out) {
    const ProcessResult result =
        RunCli({"export", "--archive", archive, "--out", out, "--jobs", "3"}, Dir.Path());
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(Dir / out)) {
      files.emplace_back(entry.path().filename().string(), ReadFileBytes(entry.path()));
    }
    // Directory iteration has no fixed order, so the lists must be sorted before they can be
    // compared.
    std::sort(files.begin(), files.end());
    return files;
  }

  TTempDir Dir;
};

TEST_F(DiscImageCommands, EveryImageFormExportsWhatTheFolderExports) {
  const auto expected = Exported("folder/disc", "from-folder");
  // Without this count, two empty exports would compare as equal.
  ASSERT_EQ(expected.size(), 14u);
  for (const std::string image : {"game.iso", "plain.iso", "game.bin", "game.cue", "mode1.img", "bare.bin"}) {
    SCOPED_TRACE(image);
    // Each image exports into its own folder, so files left by an earlier one can't hide a missing
    // file.
    EXPECT_EQ(Exported(image, "from-" + image), expected);
  }
}

TEST_F(DiscImageCommands, ExtractCopiesTheArchiveByteForByte) {
  for (const std::string image : {"game.cue", "bare.bin", "game.iso"}) {
    SCOPED_TRACE(image);
    const ProcessResult result = RunCli({"extract", "--archive", image, "-o", "out/ALL.DAT"}, Dir.Path());
    ASSERT_EQ(result.ExitCode, 3) << "the output's folder is missing";
    EXPECT_EQ(result.Err, "quillmar-cli: ﾌｧｲﾙ out/ALL.DAT を作成できません\n");
    fs::create_directories(Dir / "out");
    EXPECT_EQ(RunCli({"extract", "--archive", image, "-o", "out/ALL.DAT"}, Dir.Path()).ExitCode, 0);
    EXPECT_EQ(ReadFileBytes(Dir / "out/ALL.DAT"), ReadFileBytes(Dir / "root/ALL.DAT"));
    // The next image must start without the folder again, or its first extract would not fail with
    // 3.
    fs::remove_all(Dir / "out");
  }
}

TEST_F(DiscImageCommands, ImageWithoutTheArchiveFailsAsAMissingArchive) {
  fs::create_directory(Dir / "empty");
  Dir.Write("empty/README.TXT", "no pictures here");
  MakeIsoImage(Dir / "empty", Dir / "empty.iso", "EMPTY");
  Dir.Write("gone.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
  const std::vector<std::vector<std::string>> commands = {
      {"render", "--ref", "0", "-o", "out.bmp"},
      {"export", "--out", "pictures"},
      {"extract", "-o", "out.dat"},
  };
  const std::vector<std::pair<std::string, std::string>> images = {
      {"empty.iso", "the volume holds no ALL.DAT"},
      {"gone.cue", "track file gone.bin not found (the cue sheet names \"gone.bin\")"},
  };
  for (const auto& [image, reason] : images) {
    for (std::vector<std::string> args : commands) {
      SCOPED_TRACE(image + " " + args[0]);
      // The options go right after the command's name: "render --archive empty.iso --ref 0 -o
      // out.bmp". The loop copies args, so the next image starts from the unchanged command.
      args.insert(args.begin() + 1, {"--archive", image});
      const ProcessResult result = RunCli(args, Dir.Path());
      EXPECT_EQ(result.ExitCode, 3);
      EXPECT_EQ(result.Err, "quillmar-cli: ﾌｧｲﾙ " + image + "/ALL.DAT は開けません\nquillmar-cli: " + reason + "\n");
      EXPECT_FALSE(fs::exists(Dir / "out.bmp") || fs::exists(Dir / "out.dat") ||
                   fs::exists(Dir / "pictures"));
    }
  }
}

}  // namespace
}  // namespace quillmar::testing
