// The largest record the header allows, shared by the benchmarks that draw it.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace quillmar::bench {

// The largest record the header allows: 255 tiles and palettes, a map of 255 x 255 cells, all of them
// nonzero, and enough bytes behind it that every one of the 4080 sheet rows is delivered.
inline std::vector<std::uint8_t> LargestRecord() {
  std::mt19937 random(7);
  const std::size_t palettePos = 16 + 128 * 255, mapPos = palettePos + 32 * 255 + 12;
  std::vector<std::uint8_t> bytes(16 + 128 * 16 * 255 + 4096);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  std::memset(bytes.data(), 0, 16);
  bytes[4] = bytes[6] = bytes[8] = bytes[9] = 255;
  std::memset(bytes.data() + palettePos + 32 * 255, 0, 12);
  for (std::size_t i = 0; i < 255 * 255; ++i) {
    bytes[mapPos + 2 * i] = 1;
    bytes[mapPos + 2 * i + 1] = 0;
  }
  return bytes;
}

}  // namespace quillmar::bench
