#include "gallery/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmar {

namespace {

int CeilDiv(int value, int divisor) {
  return static_cast<int>((static_cast<std::int64_t>(value) + divisor - 1) / divisor);
}

}  // namespace

int ThumbnailFactor(int width, int height, int maxWidth, int maxHeight) {
  int factor =
      std::max(1, std::max(CeilDiv(width, std::max(1, maxWidth)), CeilDiv(height, std::max(1, maxHeight))));
  // Rounding each side up can leave it one pixel over at the first guess.
  while (CeilDiv(width, factor) > maxWidth || CeilDiv(height, factor) > maxHeight) ++factor;
  return factor;
}

TBitmap15 MakeThumbnail(const TBitmap15& picture, int maxWidth, int maxHeight) {
  const int factor = ThumbnailFactor(picture.Width(), picture.Height(), maxWidth, maxHeight);
  if (factor == 1) return picture;
  const int width = CeilDiv(picture.Width(), factor);
  const int height = CeilDiv(picture.Height(), factor);
  TBitmap15 thumb;
  thumb.SetSizeForOverwrite(width, height);
  // Channel sums of one row of blocks: the largest pair (8160 x 4080) of 31s, doubled, stays within 32 bits.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
  for (int ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const int top = ty * factor;
    const int rows = std::min(factor, picture.Height() - top);
    for (int y = top; y < top + rows; ++y) {
      const Color15* pixels = picture.Row(y);
      for (int tx = 0, x = 0; tx < width; ++tx) {
        std::uint32_t* sum = &sums[static_cast<std::size_t>(tx) * 3];
        for (const int end = std::min(x + factor, picture.Width()); x < end; ++x) {
          const unsigned pixel = pixels[x];
          sum[0] += pixel >> 10 & 0x1F;
          sum[1] += pixel >> 5 & 0x1F;
          sum[2] += pixel & 0x1F;
        }
      }
    }
    Color15* out = thumb.Row(ty);
    for (int tx = 0; tx < width; ++tx) {
      const std::uint32_t count = static_cast<std::uint32_t>(rows) *
                                  static_cast<std::uint32_t>(std::min(factor, picture.Width() - tx * factor));
      const std::uint32_t* sum = &sums[static_cast<std::size_t>(tx) * 3];
      const auto mean = [count](std::uint32_t total) { return (total * 2 + count) / (count * 2); };
      out[tx] = static_cast<Color15>(mean(sum[0]) << 10 | mean(sum[1]) << 5 | mean(sum[2]));
    }
  }
  return thumb;
}

}  // namespace quillmar
