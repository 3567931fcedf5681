// The rules of one import, in-process: files that show one record, files of one entry, the files of a
// folder that import does not read, and an archive inside a disc image.
#include "import/import_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "catalog/catalog_loader.h"
#include "cli/commands.h"
#include "disc/image_writer.h"
#include "export/bmp_writer.h"
#include "platform/read_stream.h"
#include "support/cli_fixture.h"
#include "platform/color_channels.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// Every report as a line, the folder's path left out.
class TRecorder : public TImportListener {
 public:
  // The added slash makes the prefix end at a folder boundary: with "/tmp/a/" a path in "/tmp/ab"
  // is not shortened, and the slash itself goes with the prefix.
  explicit TRecorder(std::string dir) : Dir_(std::move(dir) + "/") {}
  // Kept in the order of the calls. The tests compare the whole list, so the order of the reports
  // is part of what they check.
  std::vector<std::string> Lines;

  void Recovered(TRecovery, const std::string& journal, const std::string&) override {
    Lines.push_back("recovered " + journal);
  }
  void PassedOver(const std::string& file, const std::string& reason) override {
    Lines.push_back("passed over " + Short(file) + ": " + reason);
  }
  // The label and the details of the reduction are dropped. No expected list holds a "reduced"
  // line, so a reduction reported in any case here fails its comparison.
  void Reduced(const std::string& file, const std::string&, const TColorReduction&) override {
    Lines.push_back("reduced " + Short(file));
  }
  void Changed(const std::string& file, const std::string& label, int tiles, int palettes) override {
    Lines.push_back("changed " + Short(file) + " (" + label + "): " + std::to_string(tiles) + ", " +
                    std::to_string(palettes));
  }
  // One refusal can cover several files and still makes a single line. Each name is followed by a
  // semicolon, and the label stands in brackets only when there is one: "refused a.bmp; b.bmp;
  // reason" or "refused a.bmp; (1.1) reason".
  void Refused(const std::vector<std::string>& files, const std::string& label,
               const std::string& reason) override {
    std::string line = "refused";
    for (const std::string& file : files) line += " " + Short(file) + ";";
    Lines.push_back(line + (label.empty() ? "" : " (" + label + ")") + " " + reason);
  }

 private:
  std::string Short(const std::string& file) const {
    // Searching backwards from position 0 can match only at the start, so this is a plain prefix
    // test. A path outside the folder is returned whole.
    return file.rfind(Dir_, 0) == 0 ? file.substr(Dir_.size()) : file;
  }
  std::string Dir_;
};

// Alpha at 1.1 and 2.1, Beta at 1.2 and 2.2 (Beta also as the right half of the pair 2.3).
class ImportRun : public ::testing::Test {
 protected:
  // Two pictures, two records: index 0 is Alpha's and index 1 is Beta's, in Offsets as in
  // Offset().
  TFixtureDisc Disc{{CellPicture(2, 1, 1), CellPicture(2, 1, 2)}};
  TTempDir Edits;
  SectionTable Table;

  void SetUp() override {
    // The references are built from the offsets the disc was really given. Section two repeats
    // both of them under new names, which is what lets two files stand for one record; "&" joins
    // two references into one entry, drawn side by side.
    WriteCatalog(Disc.Dir / "Quillmar.dat", {{"[One]"},
                                             {Disc.Offset(0) + " Alpha"},
                                             {Disc.Offset(1) + " Beta"},
                                             {"[Two]"},
                                             {Disc.Offset(0) + " Alpha again"},
                                             {Disc.Offset(1) + " Beta again"},
                                             {Disc.Offset(0) + "&" + Disc.Offset(1) + " Pair"}});
    cli::LoadCatalogFile((Disc.Dir / "Quillmar.dat").string(), Table);
  }
  // The picture just as the archive draws it. Written to a file unedited, it counts as keeping its
  // record.
  TBitmap15 Shown(std::size_t picture) { return DrawInProcess(Disc.Archive, {Disc.Offsets[picture]}); }
  TBitmap15 Edited(std::size_t picture, Color15 colour) {
    TBitmap15 edited = Shown(picture);
    // A block of 3 by 3 pixels at (1, 1) stays inside one tile and brings in one colour, hence the
    // "1, 1" (tiles, palettes) in the expected lines.
    edited.Fill(1, 1, 3, 3, colour);
    return edited;
  }
  // Imports the whole Edits folder and returns the tally with the lines reported. The recorder is
  // new for each call, so nothing carries over from an earlier run.
  std::pair<TImportTally, std::vector<std::string>> Run() {
    TImportRequest request;
    request.Archive = LocateArchiveAt(Disc.Archive.string());
    request.ArchiveArgument = Disc.Archive.string();
    request.FromDir = Edits.Path().string();
    // The request holds only a pointer; the table belongs to the fixture and outlives the call.
    request.Table = &Table;
    // The cases share one archive and each expects its original pictures, so no run may write its
    // edits back.
    request.DryRun = true;
    TRecorder recorder(Edits.Path().string());
    const TImportTally tally = RunImportRequest(request, recorder);
    return {tally, recorder.Lines};
  }
};

TEST_F(ImportRun, FilesThatShowOneRecordChangeItOnlyTogether) {
  const Color15 red = Color15Of(31, 0, 0);
  const Color15 green = Color15Of(0, 31, 0);
  const std::string offset = Disc.Offset(0);
  // The three counts are of files, not of entries or records: two files with the same edit give
  // Changed 2, and three files refused on one line give Refused 3.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, TBitmap15>> Files;
    std::size_t Unchanged, Changed, Refused;
    std::vector<std::string> Lines;
  } cases[] = {
      {"two files, the same edit: made once, both changed",
       {{"01-001 Alpha.bmp", Edited(0, red)}, {"02-001 Alpha again.bmp", Edited(0, red)}},
       0,
       2,
       0,
       {"changed 01-001 Alpha.bmp (1.1): 1, 1", "changed 02-001 Alpha again.bmp (2.1): 1, 1"}},
      {"two files, two edits: both are refused, each naming the other",
       {{"01-001 Alpha.bmp", Edited(0, red)}, {"02-001 Alpha again.bmp", Edited(0, green)}},
       0,
       0,
       2,
       {"refused 01-001 Alpha.bmp; (1.1) its record at offset " + offset +
            " is also changed by 02-001 Alpha again.bmp, in another way: edit both the same way, or remove "
            "one "
            "of them from the folder",
        "refused 02-001 Alpha again.bmp; (2.1) its record at offset " + offset +
            " is also changed by 01-001 Alpha.bmp, in another way: edit both the same way, or remove one of "
            "them from the folder"}},
      {"three files, two alike: all three are refused, each naming one that differs",
       {{"01-001 Alpha.bmp", Edited(0, red)},
        {"02-001 Alpha again.bmp", Edited(0, red)},
        {"02-003 Pair.bmp",
         [&] {
           TBitmap15 pair = DrawInProcess(Disc.Archive, {Disc.Offsets[0], Disc.Offsets[1]});
           // The block falls in the left half, which is record 0, the one the two Alpha files
           // change. They paint it red and this paints it green, so the pair disagrees with both.
           pair.Fill(1, 1, 3, 3, green);
           return pair;
         }()}},
       0,
       0,
       3,
       {"refused 01-001 Alpha.bmp; (1.1) its record at offset " + offset +
            " is also changed by 02-003 Pair.bmp, in another way: edit both the same way, or remove one of "
            "them from the folder",
        "refused 02-001 Alpha again.bmp; (2.1) its record at offset " + offset +
            " is also changed by 02-003 Pair.bmp, in another way: edit both the same way, or remove one of "
            "them from the folder",
        "refused 02-003 Pair.bmp; (2.3) its record at offset " + offset +
            " is also changed by 01-001 Alpha.bmp, in another way: edit both the same way, or remove one of "
            "them from the folder"}},
      {"an edit and a file that keeps the record: the edit is refused, whichever comes first",
       {{"01-001 Alpha.bmp", Shown(0)}, {"02-001 Alpha again.bmp", Edited(0, red)}},
       1,
       0,
       1,
       {"refused 02-001 Alpha again.bmp; (2.1) its record at offset " + offset +
        " is also shown by 01-001 Alpha.bmp, which keeps it as it is: edit it the same way, or remove it "
        "from "
        "the folder"}},
      {"a pair whose left half is kept while the single file changes the record",
       {{"01-001 Alpha.bmp", Edited(0, red)},
        {"02-003 Pair.bmp", DrawInProcess(Disc.Archive, {Disc.Offsets[0], Disc.Offsets[1]})}},
       1,
       0,
       1,
       {"refused 01-001 Alpha.bmp; (1.1) its record at offset " + offset +
        " is also shown by 02-003 Pair.bmp, which keeps it as it is: edit it the same way, or remove it from "
        "the folder"}},
      {"a pair that edits its right half only, beside a file that keeps its left record",
       {{"01-001 Alpha.bmp", Shown(0)},
        {"02-003 Pair.bmp",
         [&] {
           TBitmap15 pair = DrawInProcess(Disc.Archive, {Disc.Offsets[0], Disc.Offsets[1]});
           // Column 33 lies in the right half, so only Beta's record differs. The left half still
           // equals what the Alpha file shows, so the two files agree on record 0 and the pair may
           // change.
           pair.Fill(33, 1, 3, 3, red);
           return pair;
         }()}},
       1,
       1,
       0,
       {"changed 02-003 Pair.bmp (2.3): 1, 1"}},
      {"three files of one entry: one line names them all, each counts",
       {{"01-002 Beta.bmp", Shown(1)},
        {"01-002 Beta copy.bmp", Shown(1)},
        {"01-002 Beta edited.bmp", Edited(1, red)}},
       0,
       0,
       3,
       {"refused 01-002 Beta copy.bmp; 01-002 Beta edited.bmp; 01-002 Beta.bmp; all 3 name entry 1.2: keep "
        "one "
        "of them in the folder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The folder is shared by all the cases. A file left from the case before would be imported
    // with the next one and change its counts and lines.
    for (const auto& entry : fs::directory_iterator(Edits.Path())) fs::remove_all(entry.path());
    for (const auto& [name, picture] : c.Files) WriteBmpFile(picture, (Edits / name).string());
    const auto [tally, lines] = Run();
    EXPECT_EQ(tally.Unchanged, c.Unchanged);
    EXPECT_EQ(tally.Changed, c.Changed);
    EXPECT_EQ(tally.Refused, c.Refused);
    // An extra, missing or misplaced report fails here even when the three counts agree.
    EXPECT_EQ(lines, c.Lines);
  }
}

TEST_F(ImportRun, EveryNumberedFileIsReadOrNamedAndTheOthersAreCounted) {
  // The one file that import can read and apply. It must still be changed although five others in
  // the same folder are refused.
  WriteBmpFile(Edited(1, Color15Of(0, 0, 31)), (Edits / "01-002 Beta.bmp").string());
  // Eleven names of three kinds: five numbered ones with the ending of another picture format are
  // refused, three numbered ones (.bmp~, .bak, .xcf) are passed over with a reason, and three
  // without an entry number are only counted. "2024-notes" starts with digits but has no section
  // and entry number, and ".JPEG" shows that capitals in an ending make no difference.
  for (const char* name : {"01-001 Alpha.jpg", "02-001 Alpha again.JPEG", "02-002 Beta again.gif",
                           "01-001 x.tif", "01-001 x.webp", "01-002 Beta.bmp~", "01-002 Beta.png.bak",
                           "01-001 Alpha.xcf", "notes.txt", ".hidden", "2024-notes"}) {
    // None of these holds a picture, yet the .jpg is still reported as a JPEG: the verdict comes
    // from the name, not from the contents.
    Edits.Write(name, std::string("not read"));
  }
  fs::create_directory(Edits / "editable");
  // A good edit of entry 1.1, but in a subfolder. It appears in no line, and neither Changed nor
  // OtherFiles has room for it, which shows that import does not go down into folders.
  WriteBmpFile(Edited(0, Color15Of(31, 0, 0)), (Edits / "editable" / "01-001 Alpha.bmp").string());
  const std::string hint = " picture, which import can't read (it reads BMP and PNG): save it as PNG or BMP";
  const auto [tally, lines] = Run();
  // The files passed over come first, then the change, then the refusals, with the names sorted
  // inside each group. The order does not depend on how the file system lists the folder.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "passed over 01-001 Alpha.xcf: not a BMP or PNG file by its name, which import passes "
                "over; to import it, save it as PNG or BMP",
                "passed over 01-002 Beta.bmp~: a backup copy, which import passes over; to import it, "
                "give it the name's own .png or .bmp ending",
                "passed over 01-002 Beta.png.bak: a backup copy, which import passes over; to import it, "
                "give it the name's own .png or .bmp ending",
                "changed 01-002 Beta.bmp (1.2): 1, 1",
                "refused 01-001 Alpha.jpg; a JPEG" + hint,
                "refused 01-001 x.tif; a TIFF" + hint,
                "refused 01-001 x.webp; a WebP" + hint,
                "refused 02-001 Alpha again.JPEG; a JPEG" + hint,
                "refused 02-002 Beta again.gif; a GIF" + hint,
            }));
  EXPECT_EQ(tally.Changed, 1u);
  EXPECT_EQ(tally.Refused, 5u);
  EXPECT_EQ(tally.OtherFiles, 3u + 3u);  // notes.txt, .hidden, 2024-notes and the three passed over by name
}

// An image file is refused for import with a message that says to extract the archive first, before the
// picture is read; an archive file, even one whose bytes hold what an image's would elsewhere, is not.
TEST(ImportRunArchive, DiscImagesAreRefusedAndArchivesPass) {
  const TTempDir dir;
  const std::string iso = MakeIsoImage({{"ALL.DAT", std::string(5000, '\x11')}}, "GAME");
  std::string archive(40000, '\0');
  // In an ISO 9660 image this mark stands just after the start of sector 16, at byte 16 x 2048 + 1
  // = 32769. The 40000 bytes reach past that point, so the place can be read and holds zeros.
  archive.replace(100, 5, "CD001");  // the same bytes elsewhere mean nothing
  // Written before the cases run because the cue sheet refers to it by name.
  dir.Write("game.bin", MakeRawMode2Track(iso));
  // Imports a single picture that does not exist. An image must be refused before that is noticed,
  // while an archive may get as far as failing on the picture.
  const auto run = [&](const std::string& path, const std::string& argument) {
    TImportRequest request;
    request.Archive = LocateArchiveAt(path);
    // Differs from the path that is opened, so the expected message shows that the user's own
    // spelling is quoted.
    request.ArchiveArgument = argument;
    request.Ref = "0";
    request.Picture = (dir / "missing.png").string();
    request.DryRun = true;
    TRecorder recorder(dir.Path().string());
    RunImportRequest(request, recorder);
  };
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Image;
  } cases[] = {
      {"game.iso", iso, true},
      {"game.cue", MakeCueSheet("game.bin"), true},
      {"pictures.dat", archive, false},
      {"ALL.DAT", iso, false},  // a file of that name is always the archive itself
      {"empty.dat", "", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.Name, c.Bytes).string();
    // Handlers are tried in order, so the one for the image refusal has to stand before the
    // general one.
    try {
      run(path, std::string("d:\\") + c.Name);
      EXPECT_FALSE(c.Image) << c.Name << " was not refused";
    } catch (const EDiscImageImportError& failure) {
      EXPECT_TRUE(c.Image) << c.Name << " was refused as an image";
      EXPECT_EQ(failure.what(), std::string("d:\\") + c.Name +
                                    " is a disc image; import writes only into an archive file: "
                                    "'quillmar-cli extract' it first and import into the extracted ALL.DAT");
    } catch (const EFailure& failure) {
      // Any other failure is accepted for an archive, since the missing picture can cause one. For
      // an image it means that the refusal came too late or not at all.
      EXPECT_FALSE(c.Image) << c.Name << ": " << failure.what();
    }
  }
  // Named as an image but holding none: the reason, not the advice to extract it.
  try {
    // The same bytes pass as "pictures.dat" above; only the .img ending makes import look for an
    // image in them.
    run(dir.Write("game.img", archive).string(), "game.img");
    ADD_FAILURE() << "game.img was not refused";
  } catch (const EFileOpenError& failure) {
    // An exception of another type is not caught here and fails the test as well.
    EXPECT_EQ(failure.Reason(),
              "a disc image by its name (.img), but it has neither raw sectors nor a volume "
              "descriptor at sector 16: it can't be read");
  }
}

}  // namespace
}  // namespace quillmar::testing
