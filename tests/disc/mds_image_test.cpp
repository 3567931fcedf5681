// Alcohol images: the descriptor's sessions, tracks, modes and sector sizes (2448 with the subchannel), the
// image file it names; the MDF written for them read back by iat; and the descriptors that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/mds_image.h"

namespace quillmar {
namespace {

using testing::Frame;
using testing::MakeFrames;
using testing::MakeMds;
using testing::TMdsTrack;
using testing::TStringMedium;

using TMdsTest = testing::TTwoVolumesTest;

// Each case keeps descriptor and image apart: ReadMdsTracks sees the descriptor's bytes alone, and
// the places it returns are then applied to the Mdf string. A wrong offset, frame size or data
// start therefore shows up as wrong 2048-byte sectors.
TEST_F(TMdsTest, EveryVariantPlacesItsDataTracks) {
  // Thirty audio sectors make 30 * 2352 = 70560 bytes, the offset at which the session 2 track of
  // the audio case begins.
  const std::string audio(2352 * 30, '\x44');
  const std::string mode2 = MakeFrames(Iso, Frame::Mode2Form1);
  struct TCase {
    std::string Name;
    std::string Mdf;
    std::vector<TMdsTrack> Tracks;
    // One entry for each data track expected back, with Sessions parallel to it; an audio track in
    // Tracks gets no entry in either.
    std::vector<std::string> Data;
    std::vector<int> Sessions;
    // The defaults let a row stop after Sessions. The star stands for the descriptor's own stem,
    // so "*.mdf" read from game.mds has to give "game.mdf", without the directory.
    std::string FileName = "*.mdf";
    bool Wide = false;
    std::string File = "game.mdf";
  };
  const std::int64_t n = Sectors(Iso);
  // A track row gives mode, sector size, subchannel kind, byte offset in the MDF, sector count
  // and, where there are two sessions, the session.
  const std::vector<TCase> cases = {
      {"Mode 1 of 2048 bytes", Iso, {{0xAA, 2048, 0, 0, n}}, {Iso}, {1}},
      {"raw Mode 1", MakeFrames(Iso, Frame::Mode1), {{0xAA, 2352, 0, 0, n}}, {Iso}, {1}},
      {"raw Mode 2 Form 1 (mode 0xEC)", mode2, {{0xEC, 2352, 0, 0, n}}, {Iso}, {1}},
      {"raw Mode 2 (mode 0xAB)", mode2, {{0xAB, 2352, 0, 0, n}}, {Iso}, {1}},
      {"Mode 2 of 2336 bytes", MakeFrames(Iso, Frame::Mode2Bare), {{0xAB, 2336, 0, 0, n}}, {Iso}, {1}},
      {"raw Mode 1 with the subchannel interleaved", MakeFrames(Iso, Frame::Mode1, 0, true),
       {{0xAA, 2448, 0x08, 0, n}}, {Iso}, {1}},
      {"raw Mode 2 with the subchannel interleaved", MakeFrames(Iso, Frame::Mode2Form1, 0, true),
       {{0xEC, 2448, 0x08, 0, n}}, {Iso}, {1}},
      {"audio, then data in session 2 at its offset", audio + MakeFrames(Later, Frame::Mode2Form1, 11400),
       {{0xA9, 2352, 0, 0, 30, 1}, {0xEC, 2352, 0, static_cast<std::int64_t>(audio.size()), Sectors(Later), 2}},
       {Later}, {2}},
      {"two sessions of data", Iso + Later,
       {{0xAA, 2048, 0, 0, n, 1}, {0xAA, 2048, 0, static_cast<std::int64_t>(Iso.size()), Sectors(Later), 2}},
       {Iso, Later}, {1, 2}},
      {"a named image file", Iso, {{0xAA, 2048, 0, 0, n}}, {Iso}, {1}, "Other Name.mdf", false, "Other Name.mdf"},
      {"a wide-character name", Iso, {{0xAA, 2048, 0, 0, n}}, {Iso}, {1}, "disc.mdf", true, "disc.mdf"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringMedium medium(MakeMds(c.Tracks, c.FileName, c.Wide));
    ASSERT_TRUE(LooksLikeMds(medium));
    const std::vector<TContainerTrack> tracks = ReadMdsTracks(medium, (Dir / "game.mds").string());
    // This must stop the case on a mismatch, since the loop indexes Data and Sessions by the
    // returned track's number.
    ASSERT_EQ(tracks.size(), c.Data.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      EXPECT_EQ(tracks[t].File, c.File);
      EXPECT_EQ(tracks[t].Session, c.Sessions[t]);
      EXPECT_EQ(tracks[t].Place.Sectors, Sectors(c.Data[t]));
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole images.
      EXPECT_TRUE(testing::ReadTrack(c.Mdf, tracks[t].Place) == c.Data[t]) << "track " << t;
    }
  }
}

// iat finds the volume in the image file written for a descriptor of each sector size, and gives back
// the ISO: the frames that the tests write are frames as other readers take them.
TEST_F(TMdsTest, IatReadsTheWrittenImageFile) {
  if (!testing::HaveCommand("iat")) GTEST_SKIP() << "iat is not installed";
  // The 2448-byte frame is the 2352-byte one followed by 96 bytes of subchannel.
  for (const bool subchannel : {false, true}) {
    SCOPED_TRACE(subchannel ? "2448" : "2352");
    Dir.Write("game.mdf", MakeFrames(Iso, Frame::Mode1, 0, subchannel));
    ASSERT_TRUE(testing::Run(Dir.Path(), "iat game.mdf out.iso"));
    const std::string out = testing::ReadFileBytes(Dir / "out.iso");
    // Only the ISO's length is compared, so extra bytes after it pass; a shorter output still
    // fails, because substr then returns less than Iso.
    EXPECT_TRUE(out.substr(0, Iso.size()) == Iso);
  }
}

TEST_F(TMdsTest, DescriptorsThatAreNotReadSayWhy) {
  const std::int64_t n = Sectors(Iso);
  const std::string good = MakeMds({{0xAA, 2048, 0, 0, n}});
  // That is 352: an 88-byte header, one 24-byte session block and three 80-byte blocks. From here
  // the mode is at +0, the subchannel kind at +1, the sector size at +16 and the file count at
  // +48.
  const std::size_t track = 88 + 24 + 3 * 80;  // the first track's block, after the lead-in's three
  // Overwrites bytes in a fresh copy without changing its length, so every other offset still
  // holds. A zero has to come from Le, as for session 0: the literal "\x00" would convert to an
  // empty string and change nothing.
  const auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  struct TCase {
    std::string Name;
    std::string Mds;
    std::string Reason;
  };
  // Most rows spoil one field of the good descriptor, so the reason can only come from that field.
  // The name's offset lies 22 bytes before the end, ahead of the six bytes of "*.mdf" with its
  // terminator. The cut at 212 bytes falls inside the second lead-in block, which spans 192 to
  // 272.
  const std::vector<TCase> cases = {
      {"version 2", MakeMds({{0xAA, 2048, 0, 0, n}}, "*.mdf", false, 2),
       "the Alcohol descriptor is of version 2, which is not read"},
      {"an unknown mode", patched(track, "\xAE"), "the Alcohol track 1 has 2048-byte sectors in the mode 0xAE, which is not read"},
      {"Mode 1 in 2336 bytes", patched(track + 16, testing::Le(2336, 2)),
       "the Alcohol track 1 has 2336-byte sectors in the mode 0xAA, which is not read"},
      {"subchannel on 2048 bytes", patched(track + 1, "\x08"),
       "the Alcohol track 1 has 2048-byte sectors in the mode 0xAA, which is not read"},
      {"another subchannel kind", patched(track + 1, "\x04"),
       "the Alcohol track 1 has the subchannel kind 0x04, which is not read"},
      {"split into files", patched(track + 48, testing::Le(3, 4)),
       "the Alcohol track 1 is held in 3 files, which is not read"},
      {"session blocks past the end", patched(80, testing::Le(1u << 30, 4)), "the Alcohol descriptor is damaged"},
      {"a name past the end", patched(good.size() - 16 - 6, testing::Le(1u << 30, 4)),
       "the Alcohol descriptor is damaged"},
      {"cut short", good.substr(0, 88 + 24 + 100), "the Alcohol descriptor is damaged"},
      {"a session 0", patched(88 + 8, testing::Le(0, 2)), "the Alcohol descriptor is damaged"},
      {"more sessions than a disc holds", patched(20, testing::Le(100, 2)), "the Alcohol descriptor is damaged"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringMedium medium(c.Mds);
    testing::ExpectUnreadable([&] { ReadMdsTracks(medium, "game.mds"); }, c.Reason);
  }
}

TEST_F(TMdsTest, AudioAndForm2TracksAreLeftOut) {
  // The second track starts at 100 * 2352 = 235200, right behind the first. Both modes are known
  // ones, so the result is an empty list and not a refusal, unlike mode 0xAE above.
  TStringMedium medium(MakeMds({{0xA9, 2352, 0, 0, 100}, {0xAD, 2352, 0, 235200, 100}}));
  EXPECT_TRUE(ReadMdsTracks(medium, "game.mds").empty());
}

}  // namespace
}  // namespace quillmar
