// Cue sheets: every data track with its session, stored pregaps, several files, byte order marks and
// backslashes; the track file found beside the sheet; the sheets refused, with their reasons; and bchunk,
// given the same sheet, cuts the same track out of the bin.
#include "disc/cue_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container_fixtures.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;

using testing::TExpectedTrack;

// Times are mm:ss:ff at 75 frames a second, one sector to a frame, so 00:02:00 is 150 sectors.
// Audio tracks give no entry of their own, yet they end the data track before them in the same
// file.
TEST(CueTracksTest, EveryDataTrackWithItsPlaceAndSession) {
  struct TCase {
    std::string Name;
    std::string Sheet;
    // In order: file, byte offset of the track's data, {sector size, start of the user data in a
    // sector}, length in sectors, session. A length of -1 means that no later track in that file
    // ends this one.
    std::vector<TExpectedTrack> Tracks;
  };
  // Offsets add up with each track's own sector size. In the two-session sheet track 02's INDEX 00
  // is at 20 * 75 = 1500 sectors of 2048 bytes, and its 150 pregap sectors have 2352, hence 1500 *
  // 2048 + 150 * 2352. A length runs to the next track's INDEX 00, not its INDEX 01: with these at
  // 00:10:00 and 00:12:00 the data track has 750 sectors, not 900.
  const std::vector<TCase> cases = {
      {"one raw Mode 2 track",
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
       {{"game.bin", 0, {2352, 24}, -1, 1}}},
      {"a quoted name with blanks",
       "FILE \"My Game (Track 1).bin\" BINARY\r\n TRACK 01 MODE2/2352\r\n INDEX 01 00:00:00\r\n",
       {{"My Game (Track 1).bin", 0, {2352, 24}, -1, 1}}},
      {"the pregap stored in the bin",
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
       {{"game.bin", 150 * 2352, {2352, 16}, -1, 1}}},
      {"a byte order mark, CR LF, lower case",
       "\xEF\xBB\xBF"
       "file \"game.iso\" binary\r\n  track 01 mode1/2048\r\n    index 01 00:00:00\r\n",
       {{"game.iso", 0, {2048, 0}, -1, 1}}},
      {"backslashes",
       "FILE \"sub\\dir\\game.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n",
       {{"sub/dir/game.bin", 0, {2336, 8}, -1, 1}}},
      {"data, then audio in the same file",
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
       "    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n",
       {{"game.bin", 0, {2352, 16}, 750, 1}}},
      {"CD-Extra: audio, then data in session 2 in its own file",
       "REM SESSION 01\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "REM SESSION 02\nFILE \"b.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 00 00:00:00\n"
       "    INDEX 01 00:02:00\n",
       {{"b.bin", 150 * 2352, {2352, 24}, -1, 2}}},
      {"two sessions of data in one file, tracks of different sizes",
       "REM SESSION 01\nFILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
       "REM SESSION 02\n  TRACK 02 MODE2/2352\n    INDEX 00 00:20:00\n    INDEX 01 00:22:00\n",
       {{"disc.bin", 0, {2048, 0}, 1500, 1}, {"disc.bin", 1500 * 2048 + 150 * 2352, {2352, 24}, -1, 2}}},
      {"each track in a file of its own, a pregap at the end of the file before",
       "FILE \"01.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 MODE2/2352\n"
       "    INDEX 00 00:20:00\nFILE \"02.bin\" BINARY\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n"
       "    INDEX 00 00:30:00\n    INDEX 01 00:32:00\n",
       {{"01.bin", 0, {2352, 16}, 1500, 1}, {"02.bin", 0, {2352, 24}, 2250, 1}}},
      {"a track without its index, first in its file",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\n",
       {{"a.bin", 0, {2352, 16}, -1, 1}}},
      {"a PREGAP is not stored",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",
       {{"a.bin", 0, {2352, 16}, -1, 1}}},
      {"only audio",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 CDG\nINDEX 01 01:00:00\n",
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testing::ExpectTracks(ReadCueTracks(c.Sheet), c.Tracks);
  }
}

TEST(CueTracksTest, SheetsThatAreNotReadSayWhy) {
  struct TCase {
    std::string Sheet;
    std::string Reason;
  };
  // A track without INDEX 01 is refused when another precedes it in the file, since nothing tells
  // where it begins; the first one starts at 0. 00:61:00 fails because seconds end at 59. Order is
  // checked within a track and between neighbours: track 02 at 00:02:00 would begin before track
  // 01's data at 00:04:00.
  const std::vector<TCase> cases = {
      {"TRACK 01 MODE1/2352\n", "the cue sheet names no FILE before track 01"},
      {"FILE a.bin BINARY\nTRACK 01 MODE2/2324\n",
       "the cue sheet's track 01 has the mode MODE2/2324, which is not read"},
      {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:61:00\n",
       "the cue sheet's track 01 has the index time 00:61:00, which is no mm:ss:ff"},
      {"FILE a.wav WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
       "the cue sheet's track 01 is a data track in a file of type WAVE, which is not read"},
      {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\n",
       "the cue sheet's track 02 has no INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:04:00\nINDEX 01 00:02:00\n",
       "the cue sheet's track 01 has its INDEX 00 after its INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:04:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n",
       "the cue sheet's track 02 begins before track 01's INDEX 01"},
      {"REM SESSION x\nFILE a.bin BINARY\nTRACK 01 MODE1/2352\n",
       "the cue sheet's REM SESSION x is no session number"},
      {"FILE\nTRACK 01 MODE1/2352\n", "the cue sheet has a FILE line without its file's name"},
      {"FILE a.bin BINARY\nTRACK 01\nINDEX 01 00:00:00\n",
       "the cue sheet has a TRACK line without its number and mode"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sheet);
    testing::ExpectUnreadable([&] { ReadCueTracks(c.Sheet); }, c.Reason);
  }
  // 2^20 blanks and the 18 bytes of the FILE line make 1048594 bytes, just over the limit. The one
  // command lies past the first MiB, so a reader that merely cut the text there would lose it
  // without a word.
  testing::TStringMedium large(std::string(1 << 20, ' ') + "FILE a.bin BINARY\n");
  testing::ExpectUnreadable([&] { ReadCueTracks(large); }, "the cue sheet is larger than 1 MiB");
}

TEST(TrackFileTest, TheNameExactlyFirstThenWithoutRegardToCase) {
  testing::TTempDir dir;
  fs::create_directories(dir / "Sub");
  dir.Write("Game.bin", "g");
  dir.Write("both.bin", "lower");
  // Needs a file system that tells case apart; elsewhere this write would replace both.bin.
  dir.Write("BOTH.BIN", "upper");
  dir.Write("Sub/Track.BIN", "t");
  // The sheet itself is not written: its path serves to give the folder that relative track names
  // start from.
  const std::string cue = (dir / "game.cue").string();
  struct TCase {
    std::string Named;
    std::optional<fs::path> Found;
  };
  // both.bin finds itself although BOTH.BIN sorts first, because the exact name is tried before
  // any other. Folders in the name are matched without case too, as sub/track.bin shows. A folder
  // or an empty name gives no file.
  const std::vector<TCase> cases = {
      {"Game.bin", dir / "Game.bin"},
      {"GAME.BIN", dir / "Game.bin"},
      {"both.bin", dir / "both.bin"},
      {"Both.bin", dir / "BOTH.BIN"},  // of two matches, the first in byte order
      {"sub/track.bin", dir / "Sub/Track.BIN"},
      {(dir / "Game.bin").string(), dir / "Game.bin"},
      {"missing.bin", std::nullopt},
      {"Sub", std::nullopt},
      {"", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Named);
    const std::optional<std::string> found = ResolveTrackFile(cue, c.Named);
    // Stops when just one side has a value, so *c.Found below is not read while empty.
    ASSERT_EQ(found.has_value(), c.Found.has_value());
    if (found) {
      EXPECT_EQ(fs::path(*found), *c.Found);
    }
  }
  EXPECT_EQ(SiblingFileName((dir / "My Disc.ccd").string(), ".img"), "My Disc.img");
}

// bchunk cuts the data track out of the bin by the same sheet: its ISO is what our place reads, for the
// pregap stored before the track and for a track after audio.
TEST(CueTracksTest, BchunkCutsTheSameTrack) {
  if (!testing::HaveCommand("bchunk") || !testing::HaveCommand("genisoimage")) {
    GTEST_SKIP() << "bchunk or genisoimage is not installed";
  }
  testing::TTempDir dir;
  const std::string iso = testing::MakeSampleIso(dir, "CUE_DISC", 11);
  // 300 frames are four seconds, which puts the data track's INDEX 00 at 00:04:00 and, 150 pregap
  // frames later, its INDEX 01 at 00:06:00.
  const std::string audio(2352 * 300, '\x21');
  const std::string bin = std::string(150 * 2352, '\0') + testing::MakeFrames(iso, testing::Frame::Mode1, 0);
  struct TCase {
    std::string Name;
    std::string Bin;
    std::string Sheet;
    std::string Output;  // the file bchunk writes for the data track
  };
  const std::vector<TCase> cases = {
      {"pregap stored", bin,
       "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n",
       "out01.iso"},
      {"after audio", audio + bin,
       "FILE \"game.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n"
       "    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n",
       "out02.iso"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both files are replaced for each case, as the sheets all name game.bin. The outputs differ
    // in name, so the second case can't pass on the file left by the first.
    dir.Write("game.bin", c.Bin);
    dir.Write("game.cue", c.Sheet);
    ASSERT_TRUE(testing::Run(dir.Path(), "bchunk game.bin game.cue out"));
    const std::vector<TContainerTrack> tracks = ReadCueTracks(c.Sheet);
    ASSERT_EQ(tracks.size(), 1u);
    const std::string ours = testing::ReadTrack(c.Bin, tracks[0].Place);
    // Compared with == inside EXPECT_TRUE, so a mismatch reports the condition and not two images
    // full of bytes.
    EXPECT_TRUE(ours == iso);
    EXPECT_TRUE(testing::ReadFileBytes(dir / c.Output) == ours);
  }
}

}  // namespace
}  // namespace quillmar
