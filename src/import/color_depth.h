// 8-bit colour channels and the 5-bit channels of pictures.
#pragma once

#include <cstdint>

#include "platform/bitmap15.h"

namespace quillmar {

// A 5-bit channel widened to 8 bits as the exported files have it (v << 3 | v >> 2).
constexpr std::uint8_t WidenChannel(int v) {
  return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

// The 5-bit channel whose widened value is nearest to c (the lower one on a tie), so a widened value comes
// back as it was.
int NarrowChannel(std::uint8_t c);

// The pixel of an 8-bit colour.
inline Color15 PixelFromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Color15>((NarrowChannel(r) << 10) | (NarrowChannel(g) << 5) | NarrowChannel(b));
}

constexpr int RedOf(Color15 c) {
  return (c >> 10) & 31;
}
constexpr int GreenOf(Color15 c) {
  return (c >> 5) & 31;
}
constexpr int BlueOf(Color15 c) {
  return c & 31;
}

}  // namespace quillmar
