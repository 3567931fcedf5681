// The container readers' tests: sample volumes made by genisoimage, tools run on written images, and the
// checks of the tracks a reader gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "container_writers.h"
#include "disc/image_container.h"
#include "support/disc_images.h"
#include "support/temp_dir.h"

namespace quillmar::testing {

inline bool HaveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs command in folder (its output kept out of the test's); true when it succeeds.
inline bool Run(const std::filesystem::path& folder, const std::string& command) {
  return std::system(("cd '" + folder.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// An ISO 9660 image made by genisoimage from a folder holding one file, ALL.DAT, of random bytes.
inline std::string MakeSampleIso(const TTempDir& dir, const std::string& volumeId, unsigned seed) {
  std::filesystem::create_directories(dir / ("iso-" + volumeId));
  std::string archive(7 * 2048 + 123, '\0');
  std::uint32_t state = seed;
  for (char& byte : archive) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  dir.Write("iso-" + volumeId + "/ALL.DAT", archive);
  const std::filesystem::path iso = dir / (volumeId + ".iso");
  if (!Run(dir.Path(), "genisoimage -quiet -V " + volumeId + " -o '" + iso.string() + "' 'iso-" + volumeId + "'")) {
    throw std::runtime_error("genisoimage failed");
  }
  return ReadFileBytes(iso);
}

// What a reader should give for one track.
struct TExpectedTrack {
  std::string File;
  std::int64_t Start;
  TSectorLayout Layout;
  std::int64_t Sectors;
  int Session = 1;
};

inline void ExpectTracks(const std::vector<TContainerTrack>& tracks, const std::vector<TExpectedTrack>& expected) {
  ASSERT_EQ(tracks.size(), expected.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    SCOPED_TRACE("track " + std::to_string(t));
    EXPECT_EQ(tracks[t].File, expected[t].File);
    EXPECT_EQ(tracks[t].Place.Start, expected[t].Start);
    EXPECT_EQ(tracks[t].Place.Layout.FrameBytes, expected[t].Layout.FrameBytes);
    EXPECT_EQ(tracks[t].Place.Layout.DataStart, expected[t].Layout.DataStart);
    EXPECT_EQ(tracks[t].Place.Sectors, expected[t].Sectors);
    EXPECT_EQ(tracks[t].Session, expected[t].Session);
  }
}

// read() fails with EImageUnreadable(reason).
template <typename TRead>
void ExpectUnreadable(TRead read, const std::string& reason) {
  try {
    read();
    ADD_FAILURE() << "read";
  } catch (const EImageUnreadable& failure) {
    EXPECT_EQ(std::string(failure.what()), reason);
  }
}

// Two volumes, each of one ALL.DAT of its own, for the tracks of a container's tests.
class TTwoVolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCommand("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
    Iso = MakeSampleIso(Dir, "FIRST_DISC", 5);
    Later = MakeSampleIso(Dir, "LATER", 6);
  }
  static std::int64_t Sectors(const std::string& iso) { return static_cast<std::int64_t>(iso.size() / 2048); }

  TTempDir Dir;
  std::string Iso;
  std::string Later;
};

}  // namespace quillmar::testing
