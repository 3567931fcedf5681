// CloneCD images: the descriptor's [Entry] and [TRACK] sections, the image file beside it of raw 2352-byte
// frames or 2448 with the subchannel interleaved; its image read back by ccd2iso; the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/ccd_image.h"
#include "disc/raw_sectors.h"

namespace quillmar {
namespace {

using testing::Frame;
using testing::MakeCcd;
using testing::MakeFrames;
using testing::TCcdTrack;
using testing::TStringMedium;

using TCcdTest = testing::TTwoVolumesTest;

// Each case writes a descriptor and its matching image, and reads the places of the data tracks
// from the descriptor alone. MatchRawFrames then fits each place to the image's real frames, and
// the user data found there must equal the volume that went in.
TEST_F(TCcdTest, EveryVariantPlacesItsDataTracks) {
  const std::int64_t n = Sectors(Iso);
  const std::string audio(2352 * 40, '\x55');
  // A second session starts 11,400 sectors after the first one's lead-out; the image holds every sector.
  const std::int64_t second = n + 11400;
  // Zero frames stand in for the 11,400 sectors between sessions, so an address on the disc times
  // the frame size is also an offset into the image.
  const std::string gap(static_cast<std::size_t>(11400 * 2352), '\0');
  // Tracks lists audio too, with mode 0, but Data and Sessions have one entry for each data track,
  // since audio tracks must not be returned.
  struct TCase {
    std::string Name;
    std::string Image;
    std::vector<TCcdTrack> Tracks;
    std::vector<std::int64_t> LeadOuts;
    std::vector<std::string> Data;
    std::vector<int> Sessions;
  };
  // In the CD-Extra case the audio fills sectors 0 to 39 and its lead-out is 40, so the data track
  // starts at 40 + 11400 = 11440.
  const std::vector<TCase> cases = {
      {"raw Mode 1", MakeFrames(Iso, Frame::Mode1), {{1, 0}}, {n}, {Iso}, {1}},
      {"raw Mode 2 Form 1", MakeFrames(Iso, Frame::Mode2Form1), {{2, 0}}, {n}, {Iso}, {1}},
      {"raw Mode 1 with the subchannel interleaved", MakeFrames(Iso, Frame::Mode1, 0, true), {{1, 0}}, {n}, {Iso}, {1}},
      {"data then audio", MakeFrames(Iso, Frame::Mode1) + audio, {{1, 0}, {0, n}}, {n + 40}, {Iso}, {1}},
      {"audio then data in session 2 (CD-Extra)", audio + gap + MakeFrames(Later, Frame::Mode2Form1, 40 + 11400),
       {{0, 0, 1}, {2, 40 + 11400, 2}}, {40, 40 + 11400 + Sectors(Later)}, {Later}, {2}},
      {"two sessions of data", MakeFrames(Iso, Frame::Mode1) + gap + MakeFrames(Later, Frame::Mode1, second),
       {{1, 0, 1}, {1, second, 2}}, {n, second + Sectors(Later)}, {Iso, Later}, {1, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string ccd = MakeCcd(c.Tracks, c.LeadOuts);
    ASSERT_TRUE(LooksLikeCcd(ccd));
    TStringMedium medium(ccd);
    const std::vector<TContainerTrack> tracks = ReadCcdTracks(medium, (Dir / "Game.ccd").string());
    // This must stop the test on a mismatch, because the loop below indexes Data and Sessions by
    // the track's number.
    ASSERT_EQ(tracks.size(), c.Data.size());
    TStringMedium image(c.Image);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      EXPECT_EQ(tracks[t].File, "Game.img");
      EXPECT_EQ(tracks[t].Session, c.Sessions[t]);
      // A track ends at the next track or at its own session's lead-out, whichever comes first:
      // with two data sessions the first holds n sectors, not n + 11400.
      EXPECT_EQ(tracks[t].Place.Sectors, Sectors(c.Data[t]));
      // The first and third cases have the same descriptor but frames of 2352 and 2448 bytes, so
      // only the image can tell which size applies.
      const TTrackPlace place = MatchRawFrames(image, tracks[t].Place);
      EXPECT_TRUE(testing::ReadTrack(c.Image, place) == c.Data[t]) << "track " << t;
    }
  }
}

// ccd2iso turns the image file of raw frames that the tests write into the ISO that went in.
TEST_F(TCcdTest, Ccd2isoReadsTheWrittenImageFile) {
  if (!testing::HaveCommand("ccd2iso")) GTEST_SKIP() << "ccd2iso is not installed";
  for (const Frame form : {Frame::Mode1, Frame::Mode2Form1}) {
    SCOPED_TRACE(form == Frame::Mode1 ? "Mode 1" : "Mode 2");
    Dir.Write("game.img", MakeFrames(Iso, form));
    // The descriptor's MODE has to agree with the form of the frames: 1 for Mode 1, 2 for Mode 2
    // Form 1.
    Dir.Write("game.ccd", MakeCcd({{form == Frame::Mode1 ? 1 : 2, 0}}, {Sectors(Iso)}));
    ASSERT_TRUE(testing::Run(Dir.Path(), "ccd2iso game.img out.iso"));
    EXPECT_TRUE(testing::ReadFileBytes(Dir / "out.iso") == Iso);
  }
}

TEST_F(TCcdTest, DescriptorsThatAreNotReadSayWhy) {
  // The track starts at 10 rather than 0, which leaves room for a lead-out before it.
  const std::string good = MakeCcd({{1, 10}}, {100});
  // The text changed in the track's own entry, or after it.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string copy = good;
    // "PLBA=10" also matches the beginning of the lead-out's "PLBA=100", so the track's own values
    // are looked for only from its Point onward.
    const std::size_t at = from == "PLBA=100" || from == "Session=1" ? copy.find(from)
                                                                     : copy.find(from, copy.find("Point=0x01"));
    // If the text is missing, the replace below throws std::out_of_range; this names the text
    // first.
    EXPECT_NE(at, std::string::npos) << from;
    return copy.replace(at, from.size(), to);
  };
  struct TCase {
    std::string Name;
    std::string Ccd;
    std::string Reason;
  };
  // Renaming [TRACK 1] leaves its MODE line in place but under a section that doesn't count. The
  // lead-out 0x5 is hexadecimal and lies before the start at 10.
  const std::vector<TCase> cases = {
      {"scrambled data tracks", MakeCcd({{1, 0}}, {100}, true),
       "the CloneCD image's data tracks are scrambled, which is not read"},
      {"no [TRACK] section", replaced("[TRACK 1]", "[OTHER 1]"), "the CloneCD track 1 has no [TRACK] section with its MODE"},
      {"an unknown mode", replaced("MODE=1", "MODE=4"), "the CloneCD track 1 has the MODE 4, which is not read"},
      {"a start that is no number", replaced("PLBA=10", "PLBA=zero"), "the CloneCD descriptor is damaged"},
      {"a start before the disc's", replaced("PLBA=10", "PLBA=-5"), "the CloneCD descriptor is damaged"},
      {"a lead-out before the track", replaced("PLBA=100", "PLBA=0x5"), "the CloneCD descriptor is damaged"},
      {"a session 0", replaced("Session=1", "Session=0"), "the CloneCD descriptor is damaged"},
      {"larger than 1 MiB", good + std::string(1 << 20, ';'), "the CloneCD descriptor is larger than 1 MiB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringMedium medium(c.Ccd);
    testing::ExpectUnreadable([&] { ReadCcdTracks(medium, "game.ccd"); }, c.Reason);
  }
}

// The entries that are no track's (ADR 5: the next session's place) and the case of keys and sections
// change nothing.
TEST_F(TCcdTest, OtherEntriesAndCaseChangeNothing) {
  std::string ccd = MakeCcd({{1, 0}}, {Sectors(Iso)});
  // Were this entry taken for a track or a lead-out, its 999 would alter the list expected below.
  ccd += "[Entry 9]\nSession=1\nPoint=0xb0\nADR=0x05\nControl=0x04\nPLBA=999\n";
  // The 16 characters replaced are the 9 of the section's name, the line break and the 6 of
  // MODE=1.
  ccd.replace(ccd.find("[TRACK 1]\nMODE=1"), 16, "[track 1]\nmode=1");
  TStringMedium medium("\xEF\xBB\xBF" + ccd);
  // No image is matched here, so the layout is what the descriptor gives for Mode 1: 2352-byte
  // frames with the data after 16 bytes of sync and header.
  testing::ExpectTracks(ReadCcdTracks(medium, "disc.ccd"), {{"disc.img", 0, {2352, 16}, Sectors(Iso), 1}});
}

TEST(CcdRecognitionTest, OnlyTheCloneCdSectionFirst) {
  EXPECT_TRUE(LooksLikeCcd("[CloneCD]\r\nVersion=3\r\n"));
  // A UTF-8 byte order mark, leading spaces and lower case are all accepted before or in the
  // section's name.
  EXPECT_TRUE(LooksLikeCcd("\xEF\xBB\xBF  [clonecd]\n"));
  EXPECT_FALSE(LooksLikeCcd("[Disc]\n[CloneCD]\n"));
  EXPECT_FALSE(LooksLikeCcd("FILE \"a.bin\" BINARY\n"));
}

}  // namespace
}  // namespace quillmar
