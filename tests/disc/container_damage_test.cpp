// Damaged descriptors of every container: bytes changed at random and files cut short are read or refused
// with EImageUnreadable, never anything else, and every place read is one a track can have.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "container_samples.h"

namespace quillmar {
namespace {

using testing::Container;

TEST(ContainerDamageTest, DamagedDescriptorsAreReadOrRefused) {
  std::mt19937 random(19);
  for (int k = 0; k < testing::kContainerKinds; ++k) {
    const Container kind = static_cast<Container>(k);
    SCOPED_TRACE(k);
    const std::string valid = testing::SampleDescriptor(kind);
    {
      testing::TStringMedium medium(valid);
      ASSERT_FALSE(testing::ReadContainerTracks(kind, medium).empty());
    }
    // The descriptor part: for a Nero image its chunks at the end, else the whole file.
    const bool nero = kind == Container::NeroDiscAtOnce || kind == Container::NeroTrackAtOnce;
    const std::size_t from = nero ? valid.size() - 400 : 0;
    for (int round = 0; round < 3000; ++round) {
      std::string damaged = valid;
      if (round % 10 == 0) {
        damaged.resize(random() % damaged.size());
      } else {
        for (int n = 1 + random() % 4; n > 0; --n) {
          damaged[from + random() % (damaged.size() - from)] = static_cast<char>(random());
        }
      }
      testing::TStringMedium medium(damaged);
      try {
        for (const TContainerTrack& track : testing::ReadContainerTracks(kind, medium)) {
          EXPECT_TRUE(testing::PlaceIsSound(track)) << track.Place.Start << " " << track.Place.Layout.FrameBytes;
        }
      } catch (const EImageUnreadable&) {
      }
    }
  }
}

}  // namespace
}  // namespace quillmar
