/*
 * Writes the sample disc into temporary folders and compares it with the description that
 * BuildSampleDisc returns in memory. The main test takes the path of the viewer: it loads the
 * catalogue, follows each entry's reference to records in ALL.DAT, renders them and compares the
 * pixels with the drawn pictures. The others check the variety of the pictures, the bytes of the
 * catalogue, the command's exit codes and messages, and the two disc image forms. Since the
 * description is built apart from the written files, both must come out the same on every run.
 */
#include "sample/sample_disc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/entry_ref.h"
#include "decode/render_record.h"
#include "decode/support/record_fixture.h"
#include "platform/cp932.h"
#include "sample/sample_disc_program.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::SamePixels;
using testing::TTempDir;

// What the pane shows for an entry, composed here from the drawn pictures: one picture, or a pair whose
// second picture sets the size and whose first is cut or padded with black to that size on the left.
TBitmap15 ExpectedPicture(const TSampleDisc& disc, const TSampleEntry& entry) {
  // Pictures holds indexes into disc.Pictures, and an entry must have one or two of them.
  if (entry.Pictures.size() == 1) return disc.Pictures[entry.Pictures[0]];
  const TBitmap15& left = disc.Pictures[entry.Pictures[0]];
  const TBitmap15& right = disc.Pictures[entry.Pictures[1]];
  TBitmap15 picture(2 * right.Width(), right.Height());
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < right.Width(); ++x) {
      // With a left picture 100 wide and a right one 160 wide, the result is 320 wide and columns
      // 100 to 159 are black. A left picture wider than 160 loses the columns beyond, as x stops
      // there.
      picture.Row(y)[x] = x < left.Width() && y < left.Height() ? left.Row(y)[x] : 0;
      picture.Row(y)[right.Width() + x] = right.Row(y)[x];
    }
  }
  return picture;
}

TEST(SampleDiscTest, EveryEntryLoadsAndShowsThePictureDrawnForIt) {
  TTempDir dir;
  const std::string folder = (dir / "disc").string();  // a folder that does not exist yet
  WriteSampleDisc(folder);
  const TSampleDisc disc = BuildSampleDisc();

  SectionTable table;
  std::vector<std::string> captions;
  LoadCatalog(folder + "/Quillmar.dat", table,
              [&](const std::string& caption) { captions.push_back(caption); });
  // These counts must hold before the loop, which uses one index for the description, the captions
  // and the table.
  ASSERT_EQ(table.Count(), static_cast<int>(disc.Sections.size()));
  ASSERT_EQ(captions.size(), disc.Sections.size());

  std::set<std::int32_t> offsets;
  for (std::size_t s = 0; s < disc.Sections.size(); ++s) {
    const TSampleSection& section = disc.Sections[s];
    EXPECT_EQ(Cp932ToUtf8(captions[s]), section.Caption);
    // Sections in the table are numbered from 1, those of the description from 0.
    const CatalogSection& loaded = table.Section(static_cast<int>(s) + 1);
    ASSERT_EQ(loaded.EntryNames.size(), section.Entries.size()) << section.Caption;
    for (std::size_t e = 0; e < section.Entries.size(); ++e) {
      const TSampleEntry& entry = section.Entries[e];
      SCOPED_TRACE(entry.Name);
      EXPECT_EQ(Cp932ToUtf8(loaded.EntryNames[e]), entry.Name);
      // Both bitmaps outlive the single draw, so the second record of a pair is added to what the
      // first left in them. They are new for each entry, so no pixels carry over.
      TBitmap15 sheet, picture;
      int draws = 0;
      DrawEntryRef(loaded.EntryRefs[e], [&](std::int32_t offset, int slot) {
        // A set, so a record used by several entries counts once; its size can then be compared
        // with the number of pictures.
        offsets.insert(offset);
        RenderRecord(folder + "/ALL.DAT", "q:\\ALL.DAT", offset, slot, sheet, picture);
        ++draws;
      });
      EXPECT_EQ(draws, static_cast<int>(entry.Pictures.size()));
      EXPECT_TRUE(SamePixels(picture, ExpectedPicture(disc, entry)));
    }
  }
  // Each picture is a record of its own, most of them past offset 0.
  EXPECT_EQ(offsets.size(), disc.Pictures.size());
  // The set is ordered, so its last element is the largest offset.
  EXPECT_GT(*offsets.rbegin(), 0);
}

// The pictures that show what the viewer does: pairs of equal and of different sizes, a picture larger
// than the 320 x 256 pane, and one whose tiles each have colours of their own.
TEST(SampleDiscTest, PicturesCoverWhatTheViewerShows) {
  const TSampleDisc disc = BuildSampleDisc();
  std::size_t entries = 0;
  bool equalPair = false, unequalPair = false, largerThanPane = false, ownPalettes = false;
  for (const TSampleSection& section : disc.Sections) {
    entries += section.Entries.size();
    for (const TSampleEntry& entry : section.Entries) {
      if (entry.Pictures.size() != 2) continue;
      const TBitmap15& a = disc.Pictures[entry.Pictures[0]];
      const TBitmap15& b = disc.Pictures[entry.Pictures[1]];
      (a.Width() == b.Width() && a.Height() == b.Height() ? equalPair : unequalPair) = true;
    }
  }
  for (const TBitmap15& picture : disc.Pictures) {
    largerThanPane = largerThanPane || (picture.Width() > 320 && picture.Height() > 256);
    // The colour set of every tile; a picture whose tiles all differ, and use most of their 16 colours.
    std::vector<std::set<Color15>> tiles;
    // Tiles are 16 x 16 pixels; the division leaves out a partial tile at the right or bottom
    // edge.
    for (int ty = 0; ty < picture.Height() / 16; ++ty) {
      for (int tx = 0; tx < picture.Width() / 16; ++tx) {
        std::set<Color15> colours;
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 16; ++x) colours.insert(picture.Row(16 * ty + y)[16 * tx + x]);
        }
        tiles.push_back(colours);
      }
    }
    // Tiles with the same colours fall together here, so equal sizes mean that no two tiles share
    // a colour set.
    const std::set<std::set<Color15>> distinct(tiles.begin(), tiles.end());
    const bool rich = std::all_of(tiles.begin(), tiles.end(), [](const auto& c) { return c.size() >= 12; });
    // At least 16 tiles are asked for, as in a picture of 64 x 64, because one or two tiles would
    // differ too easily and an empty list would pass the all_of test.
    ownPalettes = ownPalettes || (tiles.size() >= 16 && distinct.size() == tiles.size() && rich);
  }
  EXPECT_GE(disc.Sections.size(), 3u);
  EXPECT_GE(entries, 12u);
  EXPECT_TRUE(equalPair);
  EXPECT_TRUE(unequalPair);
  EXPECT_TRUE(largerThanPane);
  EXPECT_TRUE(ownPalettes);
}

TEST(SampleDiscTest, CatalogIsShiftJisWithCrLfLinesAndAComment) {
  TTempDir dir;
  WriteSampleDisc(dir.Path().string());
  const std::string bytes = testing::ReadFileBytes(dir / "Quillmar.dat");
  // A shorter string would make the subtraction in the next check wrap around.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // Scanning single bytes is enough: the second byte of a code page 932 character is 0x40 or
  // higher, so it can't be mistaken for CR or LF.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      // For a CR in last place this reads the terminating zero, which std::string allows, and the
      // check fails as it should.
      EXPECT_EQ(bytes[i + 1], '\n') << "at byte " << i;
    } else if (bytes[i] == '\n') {
      EXPECT_EQ(bytes[i - 1], '\r') << "at byte " << i;
    }
  }
  // Bytes that can't be decoded would show up as U+FFFD, searched for below in its UTF-8 form.
  // Converting back must then give the same bytes.
  const std::string text = Cp932ToUtf8(bytes);
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "not valid code page 932";
  EXPECT_EQ(Utf8ToCp932(text), bytes);
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with a semicolon.
  EXPECT_EQ(text.rfind(";", 0), 0u);
  // A caption with ゾ, whose second byte is "]", must be read whole.
  EXPECT_NE(bytes.find("[\x83\x5D"), std::string::npos);
}

TEST(SampleDiscTest, ProgramReportsItsOutcome) {
  TTempDir dir;
  dir.Write("file", "");
  const std::string base = dir.Path().string();
  // A folder in the archive's place makes writing ALL.DAT fail, while the plain file above makes
  // creating a folder beneath it fail.
  std::filesystem::create_directories(dir / "busy" / "ALL.DAT");
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    std::string Out;
    std::string Err;
  };
  const std::string usageLine = "usage: quillmar-sample-disc [--iso | --bin-cue] FOLDER\n";
  const std::string description =
      "Writes a sample disc into FOLDER: ALL.DAT and its catalogue Quillmar.dat; with\n"
      "--iso the archive inside sample.iso, with --bin-cue inside sample.bin and its\n"
      "cue sheet sample.cue.\n";
  const std::string usage = usageLine + description;
  // The codes are 0 for success, help and version, 1 for a failed write and 2 for wrong arguments.
  // Each case expects text on one stream and nothing on the other.
  const TCase cases[] = {
      {{}, 2, "", usage},
      {{"a", "b"}, 2, "", usage},
      {{""}, 2, "", usage},
      {{base + "/new"}, 0, "Wrote " + base + "/new/ALL.DAT and " + base + "/new/Quillmar.dat\n", ""},
      {{"--iso", base + "/iso"},
       0,
       "Wrote " + base + "/iso/sample.iso and " + base + "/iso/Quillmar.dat\n",
       ""},
      {{"--bin-cue", base + "/bin"},
       0,
       "Wrote " + base + "/bin/sample.bin, " + base + "/bin/sample.cue and " + base + "/bin/Quillmar.dat\n",
       ""},
      {{"--iso"}, 2, "", usage},
      {{"--cue", base + "/x"}, 2, "", usage},
      {{"--help"},
       0,
       usageLine + "\n" + description +
           "\noptions:\n"
           "  --iso      write the archive inside an ISO 9660 image, sample.iso\n"
           "  --bin-cue  write it inside a raw BIN/CUE pair, sample.bin and sample.cue\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n",
       ""},
      {{"--version"}, 0, "quillmar-sample-disc 1.0\n", ""},
      {{"--verbose"}, 2, "", usage},
      {{base + "/file/sub"},
       1,
       "",
       "quillmar-sample-disc: can't write " + base + "/file/sub: Not a directory\n"},
      {{base + "/busy"},
       1,
       "",
       "quillmar-sample-disc: can't write " + base + "/busy/ALL.DAT: Is a directory\n"},
  };
  for (const TCase& c : cases) {
    // The program's name takes the first place, as in a real argv. The other pointers refer to
    // strings in the case, which outlive the call.
    std::vector<const char*> argv{"quillmar-sample-disc"};
    for (const std::string& arg : c.Args) argv.push_back(arg.c_str());
    std::ostringstream out, err;
    SCOPED_TRACE(c.Args.empty() ? "(none)" : c.Args[0]);
    EXPECT_EQ(SampleDiscMain(static_cast<int>(argv.size()), argv.data(), out, err), c.Code);
    EXPECT_EQ(out.str(), c.Out);
    EXPECT_EQ(err.str(), c.Err);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new" / "ALL.DAT"));
  // An option is never taken for a folder to write into.
  EXPECT_FALSE(std::filesystem::exists("--help"));
  // These names are relative, so they are looked up in the working directory, where a folder named
  // after an option would appear.
  EXPECT_FALSE(std::filesystem::exists("--verbose"));
}

// The images hold the folder's archive, as xorriso (an independent reader) finds it in them.
TEST(SampleDiscTest, ImagesHoldTheArchiveAsAnotherReaderSeesIt) {
  if (std::system("command -v xorriso >/dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed";
  TTempDir dir;
  WriteSampleDisc((dir / "folder").string());
  WriteSampleDisc((dir / "iso").string(), SampleDiscForm::Iso);
  WriteSampleDisc((dir / "bin").string(), SampleDiscForm::BinCue);
  const std::string archive = testing::ReadFileBytes(dir / "folder/ALL.DAT");
  // The catalogue must not depend on the form in which the archive is written.
  EXPECT_EQ(testing::ReadFileBytes(dir / "iso/Quillmar.dat"),
            testing::ReadFileBytes(dir / "folder/Quillmar.dat"));
  EXPECT_EQ(testing::ReadFileBytes(dir / "bin/sample.cue"),
            "FILE \"sample.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n");

  // The 2048 data bytes of each raw frame (after sync, header and sub-header) make the ISO image again.
  const std::string raw = testing::ReadFileBytes(dir / "bin/sample.bin");
  // A whole number of frames is needed for the fixed offsets in the loop to hold in each step.
  ASSERT_EQ(raw.size() % 2352, 0u);
  std::string unwrapped;
  for (std::size_t at = 0; at < raw.size(); at += 2352) {
    // The sync pattern is a zero, ten 0xFF bytes and a zero. The zeros are built with an explicit
    // length, since a plain "\x00" would convert to an empty string.
    EXPECT_EQ(raw.substr(at, 12), std::string("\x00", 1) + std::string(10, '\xFF') + std::string("\x00", 1));
    EXPECT_EQ(raw[at + 15], '\x02') << "Mode 2";
    // The sub-header starts at byte 16 and its third byte is the submode: 0x08 marks data, and the
    // bit for Form 2, 0x20, is clear.
    EXPECT_EQ(raw[at + 18], '\x08') << "a Form 1 data sector";
    // 12 bytes of sync, 4 of header and 8 of sub-header put the data at 24; the 280 bytes after it
    // are error detection and correction and are dropped.
    unwrapped += raw.substr(at + 24, 2048);
  }
  EXPECT_EQ(unwrapped, testing::ReadFileBytes(dir / "iso/sample.iso"));

  // The second part runs only if the extraction succeeded, and the status of the whole is then
  // that of grep, so 0 means both the file and the volume name were found.
  const std::string command = "xorriso -osirrox on -indev '" + (dir / "iso/sample.iso").string() +
                              "' -extract /ALL.DAT '" + (dir / "extracted").string() +
                              "' >/dev/null 2>&1 && xorriso -indev '" + (dir / "iso/sample.iso").string() +
                              "' -pvd_info 2>/dev/null | grep -q 'Volume Id    : QUILLMAR_SAMPLE'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(testing::ReadFileBytes(dir / "extracted"), archive);
}

}  // namespace
}  // namespace quillmar
