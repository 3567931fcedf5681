// The 5-bit channels of a pixel, and their 8-bit form in the files that the export writes and import reads.
#pragma once

#include <cstdint>

#include "platform/bitmap15.h"

namespace quillmar {

constexpr int RedOf(Color15 c) {
  return (c >> 10) & 31;
}
constexpr int GreenOf(Color15 c) {
  return (c >> 5) & 31;
}
constexpr int BlueOf(Color15 c) {
  return c & 31;
}
// The pixel of three 5-bit channels.
constexpr Color15 Color15Of(int red, int green, int blue) {
  return static_cast<Color15>(red << 10 | green << 5 | blue);
}

// A 5-bit channel widened to 8 bits, so that 0 stays 0 and 31 becomes 255 (v << 3 | v >> 2): the one
// widening of every picture written with 8-bit channels, which import's narrowing undoes.
constexpr std::uint8_t WidenChannel(unsigned v) {
  return static_cast<std::uint8_t>(v << 3 | v >> 2);
}

}  // namespace quillmar
