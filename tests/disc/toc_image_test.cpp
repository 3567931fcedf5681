// cdrdao tocs: the data tracks' files, modes, offsets and lengths, stored pregaps, subchannel; the same
// places as our cue reader finds on the cue that toc2cue writes from the toc; and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/cue_sheet.h"
#include "disc/toc_image.h"

namespace quillmar {
namespace {

using testing::TExpectedTrack;

// Each expected track gives the file, the byte where its data starts, the layout as {bytes per
// frame, offset of the user data within a frame}, and the number of frames. A count of -1 stands
// for a toc that states no length, where the track runs to its file's end.
TEST(TocTracksTest, EveryDataTrackWithItsPlace) {
  struct TCase {
    std::string Name;
    std::string Toc;
    std::vector<TExpectedTrack> Tracks;
  };
  // Times are mm:ss:ff at 75 frames a second, so 00:10:00 is 750 frames. A START of 00:02:00 skips
  // 150 frames: stored in the file, they move the start to 150 * 2048 and leave 600 of 750 frames;
  // given by ZERO, they take no bytes of the file and the start stays 0. RW_RAW adds 96 bytes to a
  // raw frame, 2352 + 96 = 2448. In the FILE case the # offset and the start after it add up.
  const std::vector<TCase> cases = {
      {"MODE1 of a whole file", "CD_ROM\n// Track 1\nTRACK MODE1\nDATAFILE \"game.iso\"\n",
       {{"game.iso", 0, {2048, 0}, -1}}},
      {"MODE1_RAW with a length in frames and in bytes",
       "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"data.bin\" 00:10:00 // length in bytes: 1764000\n"
       "TRACK MODE1_RAW\nDATAFILE \"data.bin\" #1764000 235200\n",
       {{"data.bin", 0, {2352, 16}, 750}, {"data.bin", 1764000, {2352, 16}, 100}}},
      {"MODE2_RAW after audio, its pregap not stored",
       "CD_ROM_XA\nTRACK AUDIO\nNO COPY\nFILE \"data.bin\" 0 01:00:00\nTRACK MODE2_RAW\nPREGAP 00:02:00\n"
       "DATAFILE \"data.bin\" #10584000 00:30:00\n",
       {{"data.bin", 10584000, {2352, 24}, 2250}}},
      {"a pregap stored before START", "TRACK MODE2_FORM1\nDATAFILE \"x.bin\" #0 00:10:00\nSTART 00:02:00\n",
       {{"x.bin", 150 * 2048, {2048, 0}, 600}}},
      {"ZERO naming its mode", "TRACK MODE1_RAW\nZERO MODE1_RAW RW_RAW 00:02:00\nDATAFILE \"r.bin\"\nSTART 00:02:00\n",
       {{"r.bin", 0, {2352, 16}, -1}}},
      {"START without a time: after what came before",
       "TRACK MODE1\nZERO 00:02:00\nSTART\nDATAFILE \"x.iso\" 00:10:00\n", {{"x.iso", 0, {2048, 0}, 750}}},
      {"MODE2 and MODE2_FORM_MIX of 2336 bytes",
       "TRACK MODE2\nDATAFILE \"a.bin\"\nTRACK MODE2_FORM_MIX\nDATAFILE \"b.bin\"\n",
       {{"a.bin", 0, {2336, 8}, -1}, {"b.bin", 0, {2336, 8}, -1}}},
      {"raw frames with raw subchannel", "TRACK MODE1_RAW RW_RAW\nDATAFILE \"sub.bin\" 00:01:00\n",
       {{"sub.bin", 0, {2448, 16}, 75}}},
      {"FILE for a data track: the start within it",
       "TRACK MODE1\nFILE \"disc.bin\" #2048 4096 00:01:00\n", {{"disc.bin", 2048 + 4096, {2048, 0}, 75}}},
      {"CD-TEXT blocks and quoted escapes",
       "CD_ROM\nCD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"a \\\"b\\\" {c}\" } }\n"
       "TRACK MODE1\nCD_TEXT { LANGUAGE 0 { TITLE \"TRACK MODE2_RAW\" } }\nDATAFILE \"my \\\"file\\\".iso\"\n",
       {{"my \"file\".iso", 0, {2048, 0}, -1}}},
      {"MODE2_FORM2 and audio are left out",
       "TRACK AUDIO\nFILE \"a.wav\" 12345 44100\nTRACK MODE2_FORM2\nDATAFILE \"f2.bin\"\n", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Most cases open with TRACK and have no CD_ROM line, so recognition is checked on that form
    // too. A miss here ends the whole test, not just this case.
    ASSERT_TRUE(LooksLikeToc(c.Toc));
    testing::ExpectTracks(ReadTocTracks(c.Toc), c.Tracks);
  }
}

// The reasons are compared as text, so the wording is part of what is tested. Tracks and lines are
// both counted from 1.
TEST(TocTracksTest, TocsThatAreNotReadSayWhy) {
  struct TCase {
    std::string Toc;
    std::string Reason;
  };
  // The zeros case asks for a start at frame 150 inside 750 frames of ZERO, which have no place in
  // a file. The next one has 75 frames of data and a start at 150, so nothing is left. A text in
  // quotes has to close on its own line: neither a backslash before the line break nor a quote on
  // the next line rescues it, and the line named is the one where the quote opened.
  const std::vector<TCase> cases = {
      {"TRACK MODE3\nDATAFILE \"a.bin\"\n", "the toc's track 1 has the mode MODE3, which is not read"},
      {"TRACK MODE1\nDATAFILE \"a.bin\" 1000\n",
       "the toc's track 1 has a length of 1000 bytes, not whole 2048-byte frames"},
      {"TRACK MODE1\nDATAFILE \"a.bin\" 00:10:00\nDATAFILE \"b.bin\"\n",
       "the toc's track 1 is made of several files, which is not read"},
      {"TRACK MODE1\nZERO 00:10:00\nDATAFILE \"a.bin\"\nSTART 00:02:00\n",
       "the toc's track 1 starts in zeros that no file holds"},
      {"TRACK MODE1\nDATAFILE \"a.bin\" 00:01:00\nSTART 00:02:00\n", "the toc's track 1 has no data after its start"},
      {"TRACK MODE1\nDATAFILE a.bin\n", "the toc's track 1 has a DATAFILE without its file name"},
      {"CD_ROM\nTRACK MODE1\nDATAFILE \"track.\xb3\n\"\n", "the toc's line 3 has a text in quotes that is not closed"},
      {"TRACK MODE1\nDATAFILE \"a.bin\\\n\"\n", "the toc's line 2 has a text in quotes that is not closed"},
      {"TRACK MODE1\nDATAFILE \"a.bin", "the toc's line 2 has a text in quotes that is not closed"},
      {"TRACK MODE1\nDATAFILE \"a.bin\" #x\n", "the toc's track 1 has the file offset #x, which is no number"},
      {"TRACK MODE1\nDATAFILE \"a.bin\" 00:61:00\n", "the toc's track 1 has the length 00:61:00, which is no mm:ss:ff"},
      {"TRACK MODE1\nDATAFILE \"a.bin\"\nSTART\n", "the toc's track 1 has a START after data to its file's end"},
      {"TRACK", "the toc has a TRACK without its mode"},
      {"TRACK MODE1\nDATAFILE \"a.bin\" 999999:00:00\n",
       "the toc's track 1 has the length 999999:00:00, longer than any disc"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Toc);
    // The read is passed as a lambda so that it runs inside the helper, which meets the refusal
    // there.
    testing::ExpectUnreadable([&] { ReadTocTracks(c.Toc); }, c.Reason);
  }
}

// toc2cue (cdrdao's own toc parser) writes the cue of a toc as cdrdao read-cd writes them: our cue reader's
// places on it are our toc reader's places on the toc.
TEST(TocTracksTest, Toc2cueGivesTheSamePlaces) {
  if (!testing::HaveCommand("toc2cue")) GTEST_SKIP() << "toc2cue (cdrdao) is not installed";
  testing::TTempDir dir;
  // Offsets follow from the lengths before them: 00:10:00 is 750 * 2352 = 1764000 bytes, and 30
  // seconds of audio are 2250 * 2352 = 5292000. The data files are never created; each FILE and
  // DATAFILE states its length.
  const std::vector<std::string> tocs = {
      "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"data.bin\" 00:10:00\n",
      "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"data.bin\" 00:10:00\nTRACK MODE1_RAW\nDATAFILE \"data.bin\" "
      "#1764000 00:08:00\n",
      "CD_ROM_XA\nTRACK AUDIO\nFILE \"data.bin\" 0 00:30:00\nTRACK MODE2_RAW\nPREGAP 00:02:00\n"
      "DATAFILE \"data.bin\" #5292000 00:20:00\n",
      "CD_ROM\nTRACK MODE1\nDATAFILE \"data.iso\" 00:10:00\n",
  };
  for (const std::string& toc : tocs) {
    SCOPED_TRACE(toc);
    dir.Write("disc.toc", toc);
    ASSERT_TRUE(testing::Run(dir.Path(), "toc2cue disc.toc disc.cue"));
    const std::vector<TContainerTrack> fromCue = ReadCueTracks(testing::ReadFileBytes(dir / "disc.cue"));
    const std::vector<TContainerTrack> fromToc = ReadTocTracks(toc);
    // The audio track is left out of the toc's list, so equal sizes also mean that the cue reader
    // leaves it out. The check has to come before the loop, which indexes both lists. Frame counts
    // are not compared, since a cue sheet states no track lengths.
    ASSERT_EQ(fromCue.size(), fromToc.size());
    for (std::size_t t = 0; t < fromToc.size(); ++t) {
      EXPECT_EQ(fromCue[t].File, fromToc[t].File);
      EXPECT_EQ(fromCue[t].Place.Start, fromToc[t].Place.Start);
      EXPECT_EQ(fromCue[t].Place.Layout.FrameBytes, fromToc[t].Place.Layout.FrameBytes);
      EXPECT_EQ(fromCue[t].Place.Layout.DataStart, fromToc[t].Place.Layout.DataStart);
    }
  }
}

// The keyword has to be a whole word: a brace may end it, as in CD_TEXT{, but CD_ROMX is another
// word. A FILE line with BINARY is how a cue sheet opens, so it must not pass for a toc.
TEST(TocRecognitionTest, AnOpeningStatementAfterComments) {
  EXPECT_TRUE(LooksLikeToc("// made by cdrdao\n\nCD_ROM\n"));
  EXPECT_TRUE(LooksLikeToc("TRACK MODE1\n"));
  EXPECT_TRUE(LooksLikeToc("CD_TEXT{\n"));
  EXPECT_FALSE(LooksLikeToc("FILE \"a.bin\" BINARY\n"));
  EXPECT_FALSE(LooksLikeToc("CD_ROMX\n"));
  // The explicit length of 8 keeps the zero byte in the string. Without it the text would end
  // after the line break and be an ordinary toc opening.
  EXPECT_FALSE(LooksLikeToc(std::string("CD_ROM\n\0", 8)));
}

}  // namespace
}  // namespace quillmar
