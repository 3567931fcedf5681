// 8-bit colour channels and the 5-bit channels of pictures.
#pragma once

#include <cstdint>

#include "platform/bitmap15.h"
#include "platform/color_channels.h"

namespace quillmar {

// The 5-bit channel whose widened value is nearest to c (the lower one on a tie), so a widened value comes
// back as it was.
int NarrowChannel(std::uint8_t c);

// The pixel of an 8-bit colour.
inline Color15 PixelFromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<Color15>((NarrowChannel(r) << 10) | (NarrowChannel(g) << 5) | NarrowChannel(b));
}

}  // namespace quillmar
