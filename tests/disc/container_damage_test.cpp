// Damaged descriptors of every container: bytes changed at random and files cut short are read or refused
// with EImageUnreadable, never anything else, and every place read is one a track can have.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "container_fixtures.h"
#include "disc/ccd_image.h"
#include "disc/cue_sheet.h"
#include "disc/mds_image.h"
#include "disc/nrg_image.h"
#include "disc/toc_image.h"

namespace quillmar {
namespace {

using testing::TStringMedium;

struct TReader {
  std::string Name;
  std::string Valid;
  std::function<std::vector<TContainerTrack>(TImageMedium&)> Read;
};

TEST(ContainerDamageTest, DamagedDescriptorsAreReadOrRefused) {
  const std::string sectors(40 * 2048, '\x07');
  const std::vector<TReader> readers = {
      {"Nero, disc-at-once",
       testing::MakeNrg({{std::string(2352 * 20, '\x01'), 0x07, 2352, 150, 1},
                         {testing::MakeFrames(sectors, testing::Frame::Mode1), 0x05, 2352, 150, 2}},
                        true, true),
       [](TImageMedium& m) { return ReadNrgTracks(m); }},
      {"Nero, track-at-once", testing::MakeNrg({{sectors, 0x00, 2048, 0, 1}, {sectors, 0x00, 2048, 0, 2}}, false, false),
       [](TImageMedium& m) { return ReadNrgTracks(m); }},
      {"Alcohol",
       testing::MakeMds({{0xA9, 2352, 0, 0, 20, 1}, {0xAA, 2448, 0x08, 20 * 2352, 40, 2}}, "disc.mdf", true),
       [](TImageMedium& m) { return ReadMdsTracks(m, "disc.mds"); }},
      {"CloneCD", testing::MakeCcd({{0, 0, 1}, {2, 11420, 2}}, {20, 11460}),
       [](TImageMedium& m) { return ReadCcdTracks(m, "disc.ccd"); }},
      {"cue sheet",
       "REM SESSION 01\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nREM SESSION 02\n"
       "  TRACK 02 MODE2/2352\n    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n",
       [](TImageMedium& m) { return ReadCueTracks(m); }},
      {"toc",
       "CD_ROM_XA\nTRACK AUDIO\nFILE \"d.bin\" 0 00:30:00\nTRACK MODE2_RAW\nPREGAP 00:02:00\n"
       "DATAFILE \"d.bin\" #5292000 00:20:00\n",
       [](TImageMedium& m) { return ReadTocTracks(m); }},
  };
  std::mt19937 random(19);
  for (const TReader& reader : readers) {
    SCOPED_TRACE(reader.Name);
    {
      TStringMedium valid(reader.Valid);
      ASSERT_FALSE(reader.Read(valid).empty());
    }
    // The descriptor part: for a Nero image its chunks at the end, else the whole file.
    const std::size_t from = reader.Valid.size() > 4096 ? reader.Valid.size() - 600 : 0;
    for (int round = 0; round < 3000; ++round) {
      std::string damaged = reader.Valid;
      if (round % 10 == 0) {
        damaged.resize(random() % damaged.size());
      } else {
        for (int n = 1 + random() % 4; n > 0; --n) {
          damaged[from + random() % (damaged.size() - from)] = static_cast<char>(random());
        }
      }
      TStringMedium medium(damaged);
      try {
        for (const TContainerTrack& track : reader.Read(medium)) {
          EXPECT_GE(track.Place.Start, 0);
          EXPECT_GE(track.Place.Sectors, -1);
          EXPECT_GE(track.Session, 1);
          const int frame = track.Place.Layout.FrameBytes;
          EXPECT_TRUE(frame == 2048 || frame == 2336 || frame == 2352 || frame == 2448) << frame;
          EXPECT_GE(track.Place.Layout.DataStart, 0);
          EXPECT_LE(track.Place.Layout.DataStart + 2048, frame);
        }
      } catch (const EImageUnreadable&) {
      }
    }
  }
}

}  // namespace
}  // namespace quillmar
