// Raw frames recognised by their sync pattern: 2352 and 2448 bytes (subchannel after each), Mode 1 and
// Mode 2; the 2448-byte image file that a descriptor gives as 2352-byte frames; what is no raw image.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/raw_sectors.h"

namespace quillmar {
namespace {

using testing::Frame;
using testing::MakeFrames;

const std::uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

TEST(RawSectorsTest, FramesAreRecognisedBySize) {
  const std::string sectors(20 * 2048, 'x');
  struct TCase {
    std::string Name;
    std::string Image;
    std::optional<TSectorLayout> Layout;
  };
  const std::vector<TCase> cases = {
      {"2352 Mode 1", MakeFrames(sectors, Frame::Mode1), TSectorLayout{2352, 16}},
      {"2352 Mode 2", MakeFrames(sectors, Frame::Mode2Form1), TSectorLayout{2352, 24}},
      {"2448 Mode 1", MakeFrames(sectors, Frame::Mode1, 0, true), TSectorLayout{2448, 16}},
      {"2448 Mode 2", MakeFrames(sectors, Frame::Mode2Form1, 0, true), TSectorLayout{2448, 24}},
      {"2448, only the first frames at hand", MakeFrames(sectors, Frame::Mode1, 0, true).substr(0, 3 * 2448),
       TSectorLayout{2448, 16}},
      {"2048-byte sectors", sectors, std::nullopt},
      {"one frame only", MakeFrames(sectors, Frame::Mode1).substr(0, 2352), std::nullopt},
      {"2336-byte frames", MakeFrames(sectors, Frame::Mode2Bare), std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TSectorLayout> layout = RawFrameLayout(Bytes(c.Image), c.Image.size());
    ASSERT_EQ(layout.has_value(), c.Layout.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->FrameBytes, c.Layout->FrameBytes);
    EXPECT_EQ(layout->DataStart, c.Layout->DataStart);
  }
  // A mode other than 1 or 2 (here 0, an empty sector) in the descriptor's frame is no data track.
  std::string empty = MakeFrames(sectors, Frame::Mode1, 0, true);
  empty[16 * 2448 + 15] = '\0';
  EXPECT_FALSE(RawFrameLayout(Bytes(empty), empty.size()).has_value());
}

TEST(RawSectorsTest, A2448ByteImageFileMovesTheTrack) {
  const std::string sectors(20 * 2048, 'y');
  const TTrackPlace place{5 * 2352, {2352, 16}, 10};
  testing::TStringMedium plain(std::string(5 * 2352, '\0') + MakeFrames(sectors, Frame::Mode1, 5));
  const TTrackPlace same = MatchRawFrames(plain, place);
  EXPECT_EQ(same.Start, place.Start);
  EXPECT_EQ(same.Layout.FrameBytes, 2352);

  testing::TStringMedium interleaved(std::string(5 * 2448, '\0') + MakeFrames(sectors, Frame::Mode1, 5, true));
  const TTrackPlace moved = MatchRawFrames(interleaved, place);
  EXPECT_EQ(moved.Start, 5 * 2448);
  EXPECT_EQ(moved.Layout.FrameBytes, 2448);
  EXPECT_EQ(moved.Layout.DataStart, 16);
  EXPECT_EQ(moved.Sectors, 10);

  // Neither kind of frame there: the place stays as the descriptor gives it, for the volume's check to
  // refuse.
  testing::TStringMedium neither(std::string(100000, '\x01'));
  EXPECT_EQ(MatchRawFrames(neither, place).Start, place.Start);
}

}  // namespace
}  // namespace quillmar
