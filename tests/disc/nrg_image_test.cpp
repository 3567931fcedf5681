// Nero images: both footers, disc-at-once and track-at-once tables, stored pregaps and sessions, checked
// against nrg2iso on the same images; and the images that are refused, with their reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/nrg_image.h"

namespace quillmar {
namespace {

using testing::Frame;
using testing::MakeFrames;
using testing::MakeNrg;
using testing::TNrgTrack;
using testing::TStringMedium;

using TNrgTest = testing::TTwoVolumesTest;

// The same image string is parsed and then read through the returned places, so a track's start
// has to be an offset in the whole Nero file, with any stored pregap already skipped.
TEST_F(TNrgTest, EveryVariantPlacesItsDataTracks) {
  const std::string audio(2352 * 40, '\x33');
  struct TCase {
    std::string Name;
    // A track row gives the stored bytes, mode, sector size, pregap sectors and, where it matters,
    // the session.
    std::vector<TNrgTrack> Tracks;
    // The two flags pick the table: DAOI is old and disc-at-once, DAOX new and disc-at-once, ETNF
    // old and track-at-once, ETN2 new and track-at-once.
    bool NewFormat;
    bool DiscAtOnce;
    std::vector<std::string> Data;  // each data track's 2048-byte sectors
    std::vector<int> Sessions;
  };
  // Mode 6 appears with both 2352-byte and 2336-byte sectors, in disc-at-once and track-at-once
  // tables, and has to yield the same ISO each time; the mode alone does not settle the layout.
  const std::vector<TCase> cases = {
      {"DAOI, Mode 1 with its pregap stored", {{Iso, 0x00, 2048, 150}}, false, true, {Iso}, {1}},
      {"DAOX, Mode 1 with its pregap stored", {{Iso, 0x00, 2048, 150}}, true, true, {Iso}, {1}},
      {"DAOX, raw Mode 1", {{MakeFrames(Iso, Frame::Mode1), 0x05, 2352, 150}}, true, true, {Iso}, {1}},
      {"DAOX, raw Mode 2 Form 1 then audio",
       {{MakeFrames(Iso, Frame::Mode2Form1), 0x06, 2352, 150}, {audio, 0x07, 2352, 150}}, true, true, {Iso}, {1}},
      {"DAOX, Mode 2 of 2336 bytes", {{MakeFrames(Iso, Frame::Mode2Bare), 0x03, 2336, 150}}, true, true, {Iso}, {1}},
      {"DAOX, raw Mode 1 with subchannel",
       {{MakeFrames(Iso, Frame::Mode1, 0, true), 0x0F, 2448, 150}}, true, true, {Iso}, {1}},
      {"DAOX, raw Mode 2 with subchannel",
       {{MakeFrames(Iso, Frame::Mode2Form1, 0, true), 0x11, 2448, 0}}, true, true, {Iso}, {1}},
      {"DAOI, audio first (CD-Extra), the data track in session 2",
       {{audio, 0x07, 2352, 150, 1}, {MakeFrames(Later, Frame::Mode2Form1), 0x06, 2352, 150, 2}}, false, true,
       {Later}, {2}},
      {"ETNF, Mode 1", {{Iso, 0x00, 2048, 0}}, false, false, {Iso}, {1}},
      {"ETN2, two sessions of data",
       {{Iso, 0x00, 2048, 0, 1}, {Later, 0x00, 2048, 0, 2}}, true, false, {Iso, Later}, {1, 2}},
      {"ETN2, raw Mode 2 (mode 6) with the sync pattern",
       {{MakeFrames(Iso, Frame::Mode2Form1), 0x06, 2352, 0}}, true, false, {Iso}, {1}},
      {"DAOX, mode 6 of 2336 bytes", {{MakeFrames(Iso, Frame::Mode2Bare), 0x06, 2336, 150}}, true, true, {Iso}, {1}},
      {"ETNF, Mode 2 of 2336 bytes (mode 6 without sync)",
       {{MakeFrames(Iso, Frame::Mode2Bare), 0x06, 2336, 0}}, false, false, {Iso}, {1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string image = MakeNrg(c.Tracks, c.NewFormat, c.DiscAtOnce);
    TStringMedium medium(image);
    ASSERT_TRUE(LooksLikeNrg(medium));
    const std::vector<TContainerTrack> tracks = ReadNrgTracks(medium);
    // Audio tracks are dropped from the result, so the count is that of Data, and the indexing
    // below relies on it.
    ASSERT_EQ(tracks.size(), c.Data.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      // The sectors lie in the image itself, so no other file is named.
      EXPECT_EQ(tracks[t].File, "");
      EXPECT_EQ(tracks[t].Session, c.Sessions[t]);
      // The pregap is not counted: a track stored with 150 pregap sectors still reports just the
      // sectors of its data.
      EXPECT_EQ(tracks[t].Place.Sectors, static_cast<std::int64_t>(c.Data[t].size() / 2048));
      EXPECT_TRUE(testing::ReadTrack(image, tracks[t].Place) == c.Data[t]) << "track " << t;
    }
  }
}

// An image without session chunks: each track table is a session of its own.
TEST_F(TNrgTest, WithoutSessionChunksEachTableIsASession) {
  for (const bool discAtOnce : {false, true}) {
    SCOPED_TRACE(discAtOnce ? "disc-at-once" : "track-at-once");
    // The tracks carry sessions 1 and 2, so that each lands in a table of its own.
    std::string image = MakeNrg({{Iso, 0x00, 2048, 0, 1}, {Later, 0x00, 2048, 0, 2}}, true, discAtOnce);
    // The search can resume at the same position because the replaced name no longer matches. Four
    // bytes replace four, which leaves the chunk lengths and the footer's offset valid.
    for (std::size_t at = image.find("SINF"); at != std::string::npos; at = image.find("SINF", at)) {
      image.replace(at, 4, "ZZZZ");  // a chunk of a kind not read is passed over
    }
    TStringMedium medium(image);
    const std::vector<TContainerTrack> tracks = ReadNrgTracks(medium);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Session, 1);
    EXPECT_EQ(tracks[1].Session, 2);
    // Reading the second track's data shows that session 2 was given to the right table and not
    // merely counted.
    EXPECT_TRUE(testing::ReadTrack(image, tracks[1].Place) == Later);
  }
}

// nrg2iso reads a Nero image of the kind Nero writes for a data disc (Mode 1, the first track's pregap of
// 150 sectors stored): its ISO is the one our writer put in, so the writer follows the format.
TEST_F(TNrgTest, Nrg2isoReadsTheWrittenImage) {
  if (!testing::HaveCommand("nrg2iso")) GTEST_SKIP() << "nrg2iso is not installed";
  for (const bool newFormat : {false, true}) {
    SCOPED_TRACE(newFormat ? "NER5" : "NERO");
    Dir.Write("disc.nrg", MakeNrg({{Iso, 0x00, 2048, 150}}, newFormat, true));
    ASSERT_TRUE(testing::Run(Dir.Path(), "nrg2iso disc.nrg out.iso"));
    const std::string out = testing::ReadFileBytes(Dir / "out.iso");
    // Output beyond the ISO's length is ignored, while a shorter output fails the comparison.
    EXPECT_TRUE(out.substr(0, Iso.size()) == Iso);
  }
}

TEST_F(TNrgTest, ImagesThatAreNotReadSayWhy) {
  const std::string good = MakeNrg({{Iso, 0x00, 2048, 150}}, true, true);
  // The pregap takes 150 * 2048 = 307200 bytes, so the chunks begin at 307200 plus the ISO's size.
  const std::size_t chain = 150 * 2048 + Iso.size();  // where the frames end
  // The copy keeps its length, so the footer still points at the chunk chain and a refusal comes
  // from the patched field.
  const auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  const std::size_t dao = good.find("DAOX");
  // Without this stop, a failed search would wrap around in the sum below and the patches would
  // land at meaningless offsets.
  ASSERT_NE(dao, std::string::npos);
  // Skips the chunk's 8-byte name and length and the 22 bytes ahead of the first entry. Within the
  // entry the sector size is at +12, the mode at +14, and index 0, index 1 and the end are 8-byte
  // offsets at +18, +26 and +34.
  const std::size_t entry = dao + 8 + 22;
  struct TCase {
    std::string Name;
    std::string Image;
    std::string Reason;
  };
  // The numbers sit just outside what is accepted. Index 0 moves to 400000, behind index 1 at
  // 307200; the end moves one sector past the frames; 22 + 41 is one byte short of a 42-byte
  // entry. Mode 0x106 would pass for mode 6 if it were cut to its low byte, and the added "x"
  // leaves one byte over after whole sectors.
  const std::vector<TCase> cases = {
      {"a mode no table gives", patched(entry + 14, "\x09"),
       "the Nero track 1 has the mode 0x09, which is not read"},
      {"a sector size that is not the mode's", patched(entry + 12, testing::Be(2352, 2)),
       "the Nero track 1 has the mode 0x00 with 2352-byte sectors, which is not read"},
      {"a track's end past the frames", patched(entry + 18 + 16, testing::Be(chain + 2048, 8)),
       "the Nero image's chunk table is damaged"},
      {"index 1 before index 0", patched(entry + 18, testing::Be(400000, 8)),
       "the Nero image's chunk table is damaged"},
      {"a chunk longer than the chain", patched(dao + 4, testing::Be(0x7FFFFFFF, 4)),
       "the Nero image's chunk table is damaged"},
      {"a table that is no whole number of entries", patched(dao + 4, testing::Be(22 + 41, 4)),
       "the Nero image's chunk table is damaged"},
      {"no track table", MakeNrg({}, true, true), "the Nero image has no track table (DAOI, DAOX, ETNF or ETN2 chunk)"},
      {"a track-at-once mode of more than a byte", MakeNrg({{Iso, 0x106, 2048, 0}}, false, false),
       "the Nero track 1 has the mode 0x106, which is not read"},
      {"a track of part sectors", MakeNrg({{Iso + "x", 0x00, 2048, 0}}, false, false),
       "the Nero track 1 is not a whole number of 2048-byte sectors"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringMedium medium(c.Image);
    // These images are still recognised as Nero ones, so the refusal has to come from reading the
    // tables.
    ASSERT_TRUE(LooksLikeNrg(medium));
    testing::ExpectUnreadable([&] { ReadNrgTracks(medium); }, c.Reason);
  }
}

TEST_F(TNrgTest, OnlyAFooterInsideTheFileMakesANeroImage) {
  struct TCase {
    std::string Name;
    std::string Bytes;
    bool Nero;
  };
  // The old footer is 8 bytes and the new one 12, both starting at 100 here. Offset 10 lies before
  // the footer and is accepted although only zeros are there, so recognition does not depend on a
  // valid chunk; 104 lies inside the footer and is turned down. The bare "NERO" has no room for an
  // offset.
  const std::vector<TCase> cases = {
      {"an ISO", Iso, false},
      {"short", "NERO", false},
      {"old footer", std::string(100, '\0') + "NERO" + testing::Be(10, 4), true},
      {"old footer pointing past itself", std::string(100, '\0') + "NERO" + testing::Be(104, 4), false},
      {"new footer", std::string(100, '\0') + "NER5" + testing::Be(10, 8), true},
      {"new footer pointing past itself", std::string(100, '\0') + "NER5" + testing::Be(1u << 31, 8), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringMedium medium(c.Bytes);
    EXPECT_EQ(LooksLikeNrg(medium), c.Nero);
  }
}

}  // namespace
}  // namespace quillmar
