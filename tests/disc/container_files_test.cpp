// Each container as files beside each other, read as the pipeline reads them: the container opened as a
// medium, its tracks read, each track's file found beside it (its name's case aside) and opened, a
// CloneCD image's frame size taken from the file; the data track's sectors are the volume's.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/ccd_image.h"
#include "disc/cue_sheet.h"
#include "disc/mds_image.h"
#include "disc/nrg_image.h"
#include "disc/raw_sectors.h"
#include "disc/toc_image.h"
#include "disc/track_file.h"

namespace quillmar {
namespace {

using testing::Frame;
using testing::MakeFrames;

// The 2048-byte sectors of the track at place on the medium.
std::string ReadSectors(TImageMedium& medium, const TTrackPlace& place) {
  std::string data;
  // A negative sector count leaves the track open-ended, so only a short read stops the loop.
  for (std::int64_t s = 0; place.Sectors < 0 || s < place.Sectors; ++s) {
    char sector[2048];
    // The stride is the whole frame, while just 2048 bytes of it are copied. With 2448-byte
    // frames, sector 2 begins 4896 bytes after the track's start, plus DataStart.
    const std::int64_t at = place.Start + s * place.Layout.FrameBytes + place.Layout.DataStart;
    if (medium.ReadAt(at, sector, sizeof sector) != sizeof sector) break;
    data.append(sector, sizeof sector);
  }
  return data;
}

using TContainerFilesTest = testing::TTwoVolumesTest;

TEST_F(TContainerFilesTest, EachContainerReadsItsVolumeFromItsFiles) {
  // 30 audio frames take 70560 bytes, the offset at which the data track must start wherever
  // frames are 2352 bytes.
  const std::string audio(2352 * 30, '\x12');
  const std::int64_t n = Sectors(Later);
  Dir.Write("disc.nrg", testing::MakeNrg({{audio, 0x07, 2352, 150, 1}, {Later, 0x00, 2048, 150, 2}}, true, true));
  Dir.Write("disc.mds", testing::MakeMds({{0xA9, 2352, 0, 0, 30, 1},
                                          {0xAA, 2448, 0x08, static_cast<std::int64_t>(audio.size()), n, 2}}));
  // The trailing true appends 96 subchannel bytes to each frame, giving the 2448 bytes the
  // descriptor declares for this track.
  Dir.Write("DISC.MDF", audio + MakeFrames(Later, Frame::Mode1, 30, true));
  Dir.Write("clone.ccd", testing::MakeCcd({{0, 0, 1}, {1, 30, 1}}, {30 + n}));
  // The first 30 frames carry subchannel bytes too, so the data track begins at 30 * 2448 = 73440,
  // not at 70560.
  Dir.Write("Clone.IMG", testing::MakeFrames(std::string(30 * 2048, '\0'), Frame::Mode1, 0, true) +
                             MakeFrames(Later, Frame::Mode1, 30, true));
  Dir.Write("game.cue",
            "\xEF\xBB\xBFREM SESSION 01\r\nFILE \"sub\\AUDIO.BIN\" BINARY\r\n  TRACK 01 AUDIO\r\n"
            "    INDEX 01 00:00:00\r\nREM SESSION 02\r\nFILE \"GAME.BIN\" BINARY\r\n  TRACK 02 MODE2/2352\r\n"
            "    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n");
  std::filesystem::create_directories(Dir / "Sub");
  Dir.Write("Sub/audio.bin", audio);
  // INDEX 01 at 00:02:00 is 2 * 75 = 150 frames into the file, hence the 150 zero frames ahead of
  // the volume.
  Dir.Write("Game.bin", std::string(150 * 2352, '\0') + MakeFrames(Later, Frame::Mode2Form1, 11400));
  Dir.Write("disc.toc", "CD_ROM\nTRACK AUDIO\nFILE \"data.bin\" 0 00:00:30\nTRACK MODE1_RAW\n"
                        "DATAFILE \"data.bin\" #70560\n");
  Dir.Write("data.bin", audio + MakeFrames(Later, Frame::Mode1, 30));

  struct TCase {
    std::string Container;
    // One signature for all readers; those that take no path ignore the second argument.
    std::function<std::vector<TContainerTrack>(TImageMedium&, const std::string&)> Read;
  };
  const std::vector<TCase> cases = {
      {"disc.nrg", [](TImageMedium& m, const std::string&) { return ReadNrgTracks(m); }},
      {"disc.mds", [](TImageMedium& m, const std::string& path) { return ReadMdsTracks(m, path); }},
      {"clone.ccd", [](TImageMedium& m, const std::string& path) { return ReadCcdTracks(m, path); }},
      {"game.cue", [](TImageMedium& m, const std::string&) { return ReadCueTracks(m); }},
      {"disc.toc", [](TImageMedium& m, const std::string&) { return ReadTocTracks(m); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Container);
    const std::string path = (Dir / c.Container).string();
    const std::unique_ptr<TImageMedium> container = OpenFileMedium(path, c.Container);
    const std::vector<TContainerTrack> tracks = c.Read(*container, path);
    // Two tracks are described in each container, but just the data track is expected back. A
    // fatal check, since tracks[0] is indexed below.
    ASSERT_EQ(tracks.size(), 1u);
    // Declared outside the branch because frames refers to it until the end of the iteration.
    std::unique_ptr<TImageMedium> file;
    if (!tracks[0].File.empty()) {
      const std::optional<std::string> found = ResolveTrackFile(path, tracks[0].File);
      ASSERT_TRUE(found) << tracks[0].File;
      file = OpenFileMedium(*found, tracks[0].File);
    }
    TImageMedium& frames = file ? *file : *container;
    // Must come before reading: a stride of 2352 over 2448-byte frames would drift 96 bytes
    // further off with each sector.
    const TTrackPlace place = MatchRawFrames(frames, tracks[0].Place);
    // Cut to the volume's length, as an open-ended track may yield more; data that is too short
    // still compares unequal. Comparing inside EXPECT_TRUE keeps the binary contents out of a
    // failure message.
    EXPECT_TRUE(ReadSectors(frames, place).substr(0, Later.size()) == Later);
  }
}

}  // namespace
}  // namespace quillmar
