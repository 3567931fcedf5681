// The gallery command end to end: the files it writes beside the export's, a second run that rewrites only
// what changed and removes only what it wrote, the folder's links and leftovers, and its usage errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "gallery/thumbnail.h"
#include "support/cli_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// The inner replacement turns the elapsed time into a constant. The outer one drops the whole note
// about a lowered job count, line feed included, so the expected text is the same whether or not a
// run prints that note.
std::string WithoutTime(const std::string& err) {
  return std::regex_replace(std::regex_replace(err, std::regex(" in [0-9.]+ s\n"), " in T s\n"),
                            std::regex("quillmar-cli: note: --jobs [0-9]+ lowered to [^\n]*\n"), "");
}

// Every regular file's modification time, in nanoseconds.
std::map<std::string, long long> Times(const fs::path& dir) {
  // Keys are paths relative to dir, so two results taken from the same folder compare directly.
  // Equal maps mean that no file was rewritten, added or removed in between.
  std::map<std::string, long long> times;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The plain stat call gives the seconds and nanoseconds that are joined below into one number.
    // A file whose stat fails is left out of the map.
    struct stat status;
    if (entry.is_regular_file() && ::stat(entry.path().c_str(), &status) == 0)
      times[fs::relative(entry.path(), dir).string()] =
          status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  }
  return times;
}

// Sets every file's modification time to one long past, so a rewrite shows.
void AgeFiles(const fs::path& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The value is one hour after the file clock's epoch, whose date the standard library chooses.
    // The tests need only a fixed time that differs from the moment of a rewrite.
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), fs::file_time_type(std::chrono::hours(1)));
  }
}

// Runs the real command in the fixture's folder, which is why the tests pass relative paths.
// GoogleTest builds a new fixture object for each test, and SetUp writes the catalogue again, so a
// test may replace the catalogue or damage the output without affecting the next one.
class GalleryCommand : public ::testing::Test {
 protected:
  // A picture larger than the thumbnail box too: 12 x 9 cells, 192 x 144 pixels.
  TFixtureDisc Disc{{CellPicture(2, 2, 1), CellPicture(3, 1, 2), CellPicture(12, 9, 3)}};

  void SetUp() override {
    // The entries cover the different outcomes: Alpha and Beta are small pictures, Beta with
    // markup in its name; Empty has no pixels; Broken has a reference that is not a number; Large
    // exceeds the thumbnail box. Only the second section holds a failing entry, so runs with
    // --section 1 end with 0 and runs that include section 2 end with 1.
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[First]"},
                                             {Disc.Offset(0) + " Alpha"},
                                             {Disc.Offset(1) + " <b>Beta</b>"},
                                             {"0 Empty"},
                                             {"[Second]"},
                                             {"12a Broken"},
                                             {Disc.Offset(2) + " Large"}});
  }
  ProcessResult Gallery(std::vector<std::string> extra = {}) {
    // No --catalog is given, so the command has to find Quillmar.dat by itself. The extra options
    // go after the fixed ones.
    std::vector<std::string> args = {"gallery", "--archive", "ALL.DAT", "--out", "out"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCli(args, Disc.Dir.Path());
  }
};

TEST_F(GalleryCommand, WritesTheExportsPicturesThumbnailsPageAndManifest) {
  const ProcessResult result = Gallery({"--jobs", "2"});
  // One failed entry makes the exit code 1 although the others are written. An entry without
  // pixels does not count as a failure.
  EXPECT_EQ(result.ExitCode, 1);
  // There is no [4/5] line: Broken takes the fourth place in the count, but its error line stands
  // where the progress line would be. The lines are expected in catalogue order even with two
  // jobs.
  EXPECT_EQ(WithoutTime(result.Err),
            "[1/5] pictures/01-001 Alpha.png\n"
            "[2/5] pictures/01-002 _b_Beta__b_.png\n"
            "[3/5] pictures/01-003 Empty.png: without pixels, not written\n"
            "quillmar-cli: 2.1 Broken: '12a' は整数ではありません\n"
            "[5/5] pictures/02-002 Large.png\n"
            "exported 3 of 5 entries to out, 1 without pixels, 1 failed in T s\n"
            "gallery: out/index.html, 0 of 5 entries unchanged\n");
  // The export of the same catalogue supplies the reference bytes for the pictures. It ends with 1
  // as well, because of Broken.
  ASSERT_EQ(
      RunCli({"export", "--archive", "ALL.DAT", "--format", "png", "--out", "png"}, Disc.Dir.Path()).ExitCode,
      1);
  const auto gallery = FolderContent(Disc.Dir / "out");
  const auto exported = FolderContent(Disc.Dir / "png");
  std::set<std::string> names;
  for (const auto& [name, bytes] : gallery) names.insert(name);
  // Comparing the whole set also catches stray files, such as a leftover temporary or a picture
  // for Empty or Broken.
  EXPECT_EQ(names, (std::set<std::string>{"gallery.css", "gallery.js", "gallery.json", "index.html",
                                          "pictures/01-001 Alpha.png", "pictures/01-002 _b_Beta__b_.png",
                                          "pictures/02-002 Large.png", "thumbs/01-001 Alpha.png",
                                          "thumbs/01-002 _b_Beta__b_.png", "thumbs/02-002 Large.png"}));
  for (const auto& [name, bytes] : exported) EXPECT_EQ(gallery.at("pictures/" + name), bytes) << name;
  // Without this count, an export that wrote nothing would let the loop above pass with no
  // comparison made.
  EXPECT_EQ(exported.size(), 3u);
  if (HavePil()) {
    // Small pictures are their own thumbnails; the large one is reduced by 2 to within 160 x 120.
    EXPECT_EQ(PilDescription(Disc.Dir / "out/thumbs/01-001 Alpha.png"),
              PilDescription(Disc.Dir / "out/pictures/01-001 Alpha.png"));
    // The expected thumbnail is drawn in this process and reduced by MakeThumbnail, so this
    // compares the command with the library. The next check fixes the size by itself: 192 / 2 = 96
    // and 144 / 2 = 72.
    EXPECT_EQ(
        PilDescription(Disc.Dir / "out/thumbs/02-002 Large.png"),
        ExpectedPngDescription(MakeThumbnail(DrawInProcess(Disc.Archive, {Disc.Offsets[2]}), 160, 120)));
    EXPECT_EQ(PilDescription(Disc.Dir / "out/thumbs/02-002 Large.png").substr(0, 10), "96 72 RGB ");
  }
  const std::string& page = gallery.at("index.html");
  // The same name takes two forms: the page shows it with its markup escaped, while in the file
  // name each of the characters <, > and / becomes an underscore, giving _b_Beta__b_.
  EXPECT_NE(page.find("<span class=\"name\">&lt;b&gt;Beta&lt;/b&gt;</span>"), std::string::npos);
  EXPECT_NE(page.find("<p id=\"count\" aria-live=\"polite\">5 entries</p>"), std::string::npos);
  // Links in the page write the space as %20, whereas the manifest below keeps it plain. The width
  // and height are those of the thumbnail, not of the picture.
  EXPECT_NE(
      page.find("href=\"pictures/02-002%20Large.png\"><img src=\"thumbs/02-002%20Large.png\" width=\"96\" "
                "height=\"72\""),
      std::string::npos);
  const std::string& manifest = gallery.at("gallery.json");
  EXPECT_NE(
      manifest.find("{\"section\":2,\"entry\":2,\"id\":\"02-002\",\"name\":\"Large\",\"ref\":\"" +
                    Disc.Offset(2) +
                    "\",\"width\":192,\"height\":144,\"picture\":\"pictures/02-002 Large.png\",\"thumb\":"
                    "\"thumbs/02-002 Large.png\",\"thumbWidth\":96,\"thumbHeight\":72}"),
      std::string::npos);
  // A failed entry stays in the manifest, with the reference as the catalogue wrote it and a state
  // in place of a picture.
  EXPECT_NE(manifest.find("\"id\":\"02-001\",\"name\":\"Broken\",\"ref\":\"12a\",\"state\":\"failed\""),
            std::string::npos);
}

TEST_F(GalleryCommand, SecondRunRewritesOnlyWhatChangedAndRemovesOnlyWhatItWrote) {
  ASSERT_EQ(Gallery({"--section", "1"}).ExitCode, 0);
  // Ageing must come before the times are taken: a rewrite soon after the first run could
  // otherwise get a time too close to tell apart.
  AgeFiles(Disc.Dir / "out");
  const auto before = Times(Disc.Dir / "out");
  const ProcessResult again = Gallery({"--section", "1"});
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(Times(Disc.Dir / "out"), before);
  EXPECT_NE(again.Err.find("[1/3] pictures/01-001 Alpha.png (unchanged)\n"), std::string::npos);
  // Empty has no files to keep, so only Alpha and Beta count as unchanged.
  EXPECT_NE(again.Err.find("gallery: out/index.html, 2 of 3 entries unchanged\n"), std::string::npos);

  // Files that the gallery did not write stay, whatever their names; so does a file outside its folders
  // that a changed manifest names.
  Disc.Dir.Write("out/pictures/mine.png", std::string("mine"));
  // This name has the very form of the gallery's own files, so it shows that the manifest's list
  // decides what is removed, not the pattern of a name.
  Disc.Dir.Write("out/thumbs/01-009 Old.png", std::string("not listed"));
  Disc.Dir.Write("outside.txt", std::string("outside"));
  std::string manifest = ReadFileBytes(Disc.Dir / "out/gallery.json");
  // The 11 characters replaced are the key and its opening bracket, which the new text repeats
  // before adding two names. The second begins with the gallery's own folder yet leads from out to
  // the outside.txt written above, so a check of the prefix alone would let it through.
  manifest.replace(manifest.find("\"written\":["), 11,
                   "\"written\":[\"../../outside.txt\",\"pictures/../../outside.txt\",");
  Disc.Dir.Write("out/gallery.json", manifest);
  // Alpha leaves the catalogue, Beta changes its picture, Gamma comes.
  WriteCatalog(Disc.Dir / "Quillmar.dat",
               {{"[First]"}, {Disc.Offset(2) + " <b>Beta</b>"}, {Disc.Offset(1) + " Gamma"}});
  const ProcessResult changed = Gallery();
  EXPECT_EQ(changed.ExitCode, 0);
  // The four files are the picture and thumbnail of Alpha and of the earlier Beta. Beta moves from
  // second to first place, so its file name changes from 01-002 to 01-001 and the old pair goes.
  EXPECT_NE(changed.Err.find(
                "gallery: out/index.html, 0 of 2 entries unchanged, 4 files of earlier entries removed\n"),
            std::string::npos)
      << changed.Err;
  std::set<std::string> names;
  for (const auto& [name, bytes] : FolderContent(Disc.Dir / "out")) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"gallery.css", "gallery.js", "gallery.json", "index.html",
                                          "pictures/01-001 _b_Beta__b_.png", "pictures/01-002 Gamma.png",
                                          "pictures/mine.png", "thumbs/01-001 _b_Beta__b_.png",
                                          "thumbs/01-002 Gamma.png", "thumbs/01-009 Old.png"}));
  EXPECT_EQ(ReadFileBytes(Disc.Dir / "outside.txt"), "outside");
  const std::string page = ReadFileBytes(Disc.Dir / "out/index.html");
  EXPECT_EQ(page.find("Alpha"), std::string::npos);
}

TEST_F(GalleryCommand, EntryThatFailsKeepsItsEarlierFiles) {
  ASSERT_EQ(Gallery({"--section", "1"}).ExitCode, 0);
  // The same entry's reference now fails: its earlier picture is neither shown nor removed.
  WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[First]"}, {"x1 Alpha"}});
  const ProcessResult result = Gallery();
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_TRUE(fs::exists(Disc.Dir / "out/pictures/01-001 Alpha.png"));
  EXPECT_TRUE(fs::exists(Disc.Dir / "out/thumbs/01-001 Alpha.png"));
  const std::string manifest = ReadFileBytes(Disc.Dir / "out/gallery.json");
  // The list holds exactly Alpha's two files: they stay recorded as the gallery's own although
  // this run did not write them, while those of Beta, which left the catalogue, are gone from it.
  EXPECT_NE(manifest.find("\"written\":[\n\"pictures/01-001 Alpha.png\",\n\"thumbs/01-001 Alpha.png\"]"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(ReadFileBytes(Disc.Dir / "out/index.html").find("href=\"pictures/"), std::string::npos);
}

TEST_F(GalleryCommand, LinksInTheFolderAreNeverFollowed) {
  fs::create_directories(Disc.Dir / "elsewhere");
  Disc.Dir.Write("elsewhere/target.png", std::string("target"));
  fs::create_directories(Disc.Dir / "out/pictures");
  fs::create_symlink(Disc.Dir / "elsewhere/target.png", Disc.Dir / "out/pictures/01-001 Alpha.png");
  fs::create_symlink(Disc.Dir / "elsewhere", Disc.Dir / "out/thumbs");
  ProcessResult result = Gallery({"--section", "1"});
  // A link in place of a folder stops the whole run with 3, before any entry is reported. A link
  // in place of one picture, tried next, costs only that entry and gives 1.
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(
      result.Err,
      "quillmar-cli: out/thumbs: a link or something other than a folder stands there; the gallery writes "
      "only into folders of its own\n");
  // This removes the link itself and not the folder it points to; the link at Alpha's picture
  // stays for the second run.
  fs::remove(Disc.Dir / "out/thumbs");
  result = Gallery({"--section", "1"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find("quillmar-cli: 1.1 Alpha: ﾌｧｲﾙ out/pictures/01-001 Alpha.png を作成できません\n"),
            std::string::npos);
  EXPECT_EQ(ReadFileBytes(Disc.Dir / "elsewhere/target.png"), "target");
  EXPECT_TRUE(fs::is_symlink(Disc.Dir / "out/pictures/01-001 Alpha.png"));

  fs::remove_all(Disc.Dir / "out");
  fs::create_directories(Disc.Dir / "out");
  fs::create_symlink(Disc.Dir / "elsewhere/target.png", Disc.Dir / "out/gallery.json");
  result = Gallery({"--section", "1"});
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err,
            "quillmar-cli: out/gallery.json: a link or something other than a file stands there\n");
}

TEST_F(GalleryCommand, ManifestThatIsNotOneRemovesNothing) {
  ASSERT_EQ(Gallery({"--section", "1"}).ExitCode, 0);
  // The text breaks off before its closing brackets. It names Alpha's picture, which the next
  // catalogue no longer has, so a reader that accepted the fragment would remove that file.
  Disc.Dir.Write("out/gallery.json", std::string("{\"written\": [\"pictures/01-001 Alpha.png\""));
  WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[First]"}, {Disc.Offset(1) + " Other"}});
  const ProcessResult result = Gallery();
  EXPECT_EQ(result.ExitCode, 0);
  // If there were no line feed, npos + 1 would wrap to 0 and the empty string would fail the
  // comparison.
  EXPECT_EQ(
      result.Err.substr(0, result.Err.find('\n') + 1),
      "quillmar-cli: warning: out/gallery.json is not a gallery's manifest; no earlier file is removed\n");
  EXPECT_TRUE(fs::exists(Disc.Dir / "out/pictures/01-001 Alpha.png"));

  // One too large to be read is not read at all (a sparse file: no disk space is taken).
  fs::resize_file(Disc.Dir / "out/gallery.json", (std::uintmax_t{1} << 30) + 1);
  // The size is 1073741824 + 1 bytes. Unlike the damaged manifest, which only brings a warning,
  // this one ends the run with 3.
  const ProcessResult large = Gallery();
  EXPECT_EQ(large.ExitCode, 3);
  EXPECT_EQ(large.Err,
            "quillmar-cli: out/gallery.json: it is larger (1073741825 bytes) than a gallery writes it\n");
}

TEST_F(GalleryCommand, UsageErrorsComeBeforeAnythingIsRead) {
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {{"gallery", "--archive", "ALL.DAT"},
       2,
       "quillmar-cli gallery: option '--out' is required (see 'quillmar-cli gallery --help')\n"},
      {{"gallery", "--out", "out"},
       2,
       "quillmar-cli gallery: option '--archive' is required (see 'quillmar-cli gallery --help')\n"},
      {{"gallery", "--archive", "ALL.DAT", "--out", "out", "--thumb", "160"},
       2,
       "quillmar-cli gallery: option '--thumb' needs WIDTHxHEIGHT in pixels (such as 160x120), not '160'\n"},
      {{"gallery", "--archive", "ALL.DAT", "--out", "out", "--thumb", "0x120"},
       2,
       "quillmar-cli gallery: option '--thumb' needs WIDTHxHEIGHT in pixels (such as 160x120), not "
       "'0x120'\n"},
      {{"gallery", "--archive", "ALL.DAT", "--out", "out", "--thumb", "16x9x2"},
       2,
       "quillmar-cli gallery: option '--thumb' needs WIDTHxHEIGHT in pixels (such as 160x120), not "
       "'16x9x2'\n"},
      {{"gallery", "--archive", "ALL.DAT", "--out", "out", "--jobs", "0"},
       2,
       "quillmar-cli gallery: option '--jobs' needs a positive number, not '0'\n"},
      {{"gallery", "--archive", "ALL.DAT", "--out", "out", "--section", "3"},
       2,
       "quillmar-cli gallery: the catalogue has no section 3 (it has 2)\n"},
      {{"gallery", "--archive", "nodisc", "--out", "out"}, 3, "quillmar-cli: ﾌｧｲﾙ nodisc は開けません\n"},
  };
  // Wrong or missing options end with 2, and so does a section number that the catalogue lacks,
  // which can be told only once the catalogue is read. An archive that cannot be opened ends with
  // 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Err);
    const ProcessResult result = RunCli(c.Args, Disc.Dir.Path());
    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_EQ(result.Err, c.Err);
  }
  // Checked once after all the cases: none of them may leave even an empty output folder.
  EXPECT_FALSE(fs::exists(Disc.Dir / "out"));
}

TEST_F(GalleryCommand, ThumbnailSizeIsTheAskedBox) {
  // The exit code is 1 because section 2 also holds Broken; Large is still written.
  ASSERT_EQ(Gallery({"--section", "2", "--thumb", "40x40"}).ExitCode, 1);
  const std::string page = ReadFileBytes(Disc.Dir / "out/index.html");
  // 192 x 144 in a 40 x 40 box: reduced by 5, each side rounded up.
  EXPECT_NE(page.find("width=\"39\" height=\"29\""), std::string::npos);
  if (HavePil()) {
    // The file itself must have the size that the page states for it.
    EXPECT_EQ(PilDescription(Disc.Dir / "out/thumbs/02-002 Large.png").substr(0, 10), "39 29 RGB ");
  }
}

}  // namespace
}  // namespace quillmar::testing
