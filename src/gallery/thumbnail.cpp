#include "gallery/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillmar {

namespace {

int CeilDiv(int value, int divisor) {
  return static_cast<int>((static_cast<std::int64_t>(value) + divisor - 1) / divisor);
}

// The rounded mean of a channel over a block of count pixels, (2 x total + count) / (2 x count), by a
// multiplication: a 64-bit reciprocal gives the exact quotient of any 32-bit numerator by a 32-bit divisor.
// The largest pair (8160 x 4080) of 31s, doubled, stays within 32 bits.
class TRoundedMean {
 public:
  explicit TRoundedMean(std::uint32_t count)
      : Count_(count), Reciprocal_(UINT64_MAX / (std::uint64_t{count} * 2) + 1) {}
  std::uint32_t operator()(std::uint32_t total) const {
    const std::uint32_t numerator = total * 2 + Count_;
    return static_cast<std::uint32_t>(static_cast<unsigned __int128>(Reciprocal_) * numerator >> 64);
  }

 private:
  std::uint32_t Count_;
  std::uint64_t Reciprocal_;
};

// A channel's sums down each column are kept in 16 bits, so that four pixels are taken apart and added in
// one 64-bit step: up to kMostRows rows of 31s.
constexpr int kMostRows = 0xFFFF / 31;
// The channel of four pixels of a 64-bit word, each in the low bits of its 16.
constexpr std::uint64_t kChannelOfFour = 0x001F001F001F001FULL;

void AddFour(std::uint16_t* sums, std::uint64_t four) {
  std::uint64_t word;
  std::memcpy(&word, sums, sizeof word);
  word += four;
  std::memcpy(sums, &word, sizeof word);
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
  // The column sums of blue, green and red one after the other, each made up to whole words of four.
  const std::size_t stride = (static_cast<std::size_t>(picture.Width()) + 3) / 4 * 4;
  std::vector<std::uint16_t> columns(3 * stride);
  std::uint16_t* const blue = columns.data();
  std::uint16_t* const green = blue + stride;
  std::uint16_t* const red = green + stride;
  // The channel sums of one row of blocks.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
  const int wholeFours = picture.Width() / 4 * 4;
  // Every block of a row but the last has factor columns.
  const int lastWidth = picture.Width() - (width - 1) * factor;
  for (int ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const int top = ty * factor;
    const int rows = std::min(factor, picture.Height() - top);
    for (int first = top; first < top + rows; first += kMostRows) {
      std::fill(columns.begin(), columns.end(), 0);
      for (int y = first, end = std::min(top + rows, first + kMostRows); y < end; ++y) {
        const Color15* pixels = picture.Row(y);
        int x = 0;
        for (; x < wholeFours; x += 4) {
          std::uint64_t four;
          std::memcpy(&four, pixels + x, sizeof four);
          AddFour(blue + x, four & kChannelOfFour);
          AddFour(green + x, four >> 5 & kChannelOfFour);
          AddFour(red + x, four >> 10 & kChannelOfFour);
        }
        for (; x < picture.Width(); ++x) {
          blue[x] = static_cast<std::uint16_t>(blue[x] + (pixels[x] & 0x1F));
          green[x] = static_cast<std::uint16_t>(green[x] + (pixels[x] >> 5 & 0x1F));
          red[x] = static_cast<std::uint16_t>(red[x] + (pixels[x] >> 10 & 0x1F));
        }
      }
      for (int tx = 0; tx < width; ++tx) {
        std::uint32_t* sum = &sums[static_cast<std::size_t>(tx) * 3];
        for (int x = tx * factor, end = x + (tx == width - 1 ? lastWidth : factor); x < end; ++x) {
          sum[0] += red[x];
          sum[1] += green[x];
          sum[2] += blue[x];
        }
      }
    }
    const TRoundedMean whole(static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(factor));
    const TRoundedMean last(static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(lastWidth));
    Color15* out = thumb.Row(ty);
    for (int tx = 0; tx < width; ++tx) {
      const TRoundedMean& mean = tx == width - 1 ? last : whole;
      const std::uint32_t* sum = &sums[static_cast<std::size_t>(tx) * 3];
      out[tx] = static_cast<Color15>(mean(sum[0]) << 10 | mean(sum[1]) << 5 | mean(sum[2]));
    }
  }
  return thumb;
}

}  // namespace quillmar
