// The descriptors of disc image containers (Nero chunks and footers, Alcohol descriptors, CloneCD, cdrdao
// and cue texts): whatever they hold, a reader gives tracks whose places a track can have, or refuses with
// EImageUnreadable, and never reads outside the descriptor's bytes.
//
// Input: byte 0 chooses the kind of container (its value modulo the kinds); the rest is the descriptor.
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/disc/container_samples.h"
#include "fuzz_support.h"

namespace quillmar::fuzz {

std::vector<std::string> SeedInputs() {
  std::vector<std::string> seeds;
  for (int k = 0; k < testing::kContainerKinds; ++k) {
    seeds.push_back(std::string(1, static_cast<char>(k)) + testing::SampleDescriptor(static_cast<testing::Container>(k)));
  }
  return seeds;
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  if (size < 1) return 0;
  const auto kind = static_cast<testing::Container>(data[0] % testing::kContainerKinds);
  testing::TStringMedium medium(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    for (const TContainerTrack& track : testing::ReadContainerTracks(kind, medium)) {
      fuzz::Check(testing::PlaceIsSound(track), "a track's place no track can have");
    }
  } catch (const EImageUnreadable&) {
  }
  return 0;
}
