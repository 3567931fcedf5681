// One valid descriptor of each container kind and the reader of each, for the damage test and the fuzz
// target: both change the descriptors' bytes and check what the readers make of them.
#pragma once

#include <string>
#include <vector>

#include "container_writers.h"
#include "disc/ccd_image.h"
#include "disc/cue_sheet.h"
#include "disc/mds_image.h"
#include "disc/nrg_image.h"
#include "disc/toc_image.h"

namespace quillmar::testing {

enum class Container { NeroDiscAtOnce, NeroTrackAtOnce, Alcohol, CloneCd, CueSheet, Toc };
inline constexpr int kContainerKinds = 6;

// A descriptor of the kind with an audio track or a first session and a data track after it; a Nero
// image's tracks are a few frames, so that a fuzzer's changes fall on its chunks.
inline std::string SampleDescriptor(Container kind) {
  const std::string sectors(3 * 2048, '\x07');
  switch (kind) {
    case Container::NeroDiscAtOnce:
      return MakeNrg({{std::string(2352 * 2, '\x01'), 0x07, 2352, 2, 1},
                      {MakeFrames(sectors, Frame::Mode1), 0x05, 2352, 2, 2}},
                     true, true);
    case Container::NeroTrackAtOnce:
      return MakeNrg({{sectors, 0x00, 2048, 0, 1}, {sectors, 0x00, 2048, 0, 2}}, false, false);
    case Container::Alcohol:
      return MakeMds({{0xA9, 2352, 0, 0, 20, 1}, {0xAA, 2448, 0x08, 20 * 2352, 40, 2}}, "disc.mdf", true);
    case Container::CloneCd:
      return MakeCcd({{0, 0, 1}, {2, 11420, 2}}, {20, 11460});
    case Container::CueSheet:
      return "REM SESSION 01\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nREM SESSION 02\n"
             "  TRACK 02 MODE2/2352\n    INDEX 00 00:10:00\n    INDEX 01 00:12:00\n";
    case Container::Toc:
      return "CD_ROM_XA\nTRACK AUDIO\nFILE \"d.bin\" 0 00:30:00\nTRACK MODE2_RAW\nPREGAP 00:02:00\n"
             "DATAFILE \"d.bin\" #5292000 00:20:00\n";
  }
  return {};
}

inline std::vector<TContainerTrack> ReadContainerTracks(Container kind, TImageMedium& medium) {
  switch (kind) {
    case Container::NeroDiscAtOnce:
    case Container::NeroTrackAtOnce:
      return ReadNrgTracks(medium);
    case Container::Alcohol:
      return ReadMdsTracks(medium, "disc.mds");
    case Container::CloneCd:
      return ReadCcdTracks(medium, "disc.ccd");
    case Container::CueSheet:
      return ReadCueTracks(medium);
    case Container::Toc:
      return ReadTocTracks(medium);
  }
  return {};
}

// True when the track's place is one a track can have: inside the file, of a known frame size with its
// 2048 data bytes inside the frame, in a session from 1.
inline bool PlaceIsSound(const TContainerTrack& track) {
  const int frame = track.Place.Layout.FrameBytes;
  return track.Place.Start >= 0 && track.Place.Sectors >= -1 && track.Session >= 1 &&
         (frame == 2048 || frame == 2336 || frame == 2352 || frame == 2448) && track.Place.Layout.DataStart >= 0 &&
         track.Place.Layout.DataStart + 2048 <= frame;
}

}  // namespace quillmar::testing
