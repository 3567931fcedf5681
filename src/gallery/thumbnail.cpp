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

// A channel's sums down each column are kept in 16 bits, so that eight pixels are taken apart and added at
// once (the compiler's vectors: SSE2, NEON or plain words): up to kMostRows rows of 31s.
constexpr int kMostRows = 0xFFFF / 31;
using TEight = std::uint16_t __attribute__((vector_size(16)));
constexpr int kLanes = 8;

// TRoundedMean's means of a channel over blocks of count pixels, looked up: one for each total up to
// 31 x count (at most 0xFFFF).
class TMeanTable {
 public:
  // The means for count, made again only when count differs from the last one's.
  const std::uint8_t* For(int count) {
    if (count != Count_) {
      Count_ = count;
      const TRoundedMean mean(static_cast<std::uint32_t>(count));
      Means_.resize(static_cast<std::size_t>(31 * count + 1));
      for (std::uint32_t total = 0; total < Means_.size(); ++total)
        Means_[total] = static_cast<std::uint8_t>(mean(total));
    }
    return Means_.data();
  }

 private:
  int Count_ = 0;
  std::vector<std::uint8_t> Means_;
};

// The sums of blue, green and red down each column over the rows [first, end) (at most kMostRows) of picture.
void SumColumns(const TBitmap15& picture, int first, int end, std::uint16_t* blue, std::uint16_t* green,
                std::uint16_t* red) {
  const int wholeEights = picture.Width() / kLanes * kLanes;
  // Eight columns at a time down the rows, their sums kept in registers.
  int x = 0;
  for (; x < wholeEights; x += kLanes) {
    TEight b = {}, g = {}, r = {};
    for (int y = first; y < end; ++y) {
      TEight eight;
      std::memcpy(&eight, picture.Row(y) + x, sizeof eight);
      b += eight & 0x1F;
      g += eight >> 5 & 0x1F;
      r += eight >> 10 & 0x1F;
    }
    std::memcpy(blue + x, &b, sizeof b);
    std::memcpy(green + x, &g, sizeof g);
    std::memcpy(red + x, &r, sizeof r);
  }
  for (; x < picture.Width(); ++x) {
    std::uint16_t b = 0, g = 0, r = 0;
    for (int y = first; y < end; ++y) {
      const Color15 pixel = picture.Row(y)[x];
      b = static_cast<std::uint16_t>(b + (pixel & 0x1F));
      g = static_cast<std::uint16_t>(g + (pixel >> 5 & 0x1F));
      r = static_cast<std::uint16_t>(r + (pixel >> 10 & 0x1F));
    }
    blue[x] = b;
    green[x] = g;
    red[x] = r;
  }
}

// Each of the first `count` (a multiple of kLanes) sums of channel plus the next factor - 1, in place from
// the left: the sums that an eight of them takes are read before the eight is written. The usual factors are
// given at compile time (the loop across them then unrolled); kFactor 0 takes factor.
template <int kFactor>
void SumAcross(std::uint16_t* channel, std::size_t count, int factor) {
  if (kFactor != 0) factor = kFactor;
  for (std::size_t c = 0; c < count; c += kLanes) {
    TEight across;
    std::memcpy(&across, channel + c, sizeof across);
    for (int k = 1; k < factor; ++k) {
      TEight next;
      std::memcpy(&next, channel + c + k, sizeof next);
      across += next;
    }
    std::memcpy(channel + c, &across, sizeof across);
  }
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
  // Every block of a row but the last has factor columns.
  const int lastWidth = picture.Width() - (width - 1) * factor;
  // Blocks of few pixels (those of most thumbnails) are summed across in the vectors too: a column's sums get
  // the next factor - 1 columns' added, which stays within 16 bits, and a block's sums are those at its first
  // column. The columns past the picture's last, which those sums reach, stay 0.
  const bool fewPixels = factor <= kMostRows / factor;
  const std::size_t wholeWidth = (static_cast<std::size_t>(picture.Width()) + kLanes - 1) / kLanes * kLanes;
  const std::size_t stride = fewPixels ? wholeWidth + static_cast<std::size_t>(factor) + kLanes
                                       : static_cast<std::size_t>(picture.Width());
  // The column sums of blue, green and red over the rows of one block, one after the other.
  std::vector<std::uint16_t> columns(3 * stride);
  std::uint16_t* const blue = columns.data();
  std::uint16_t* const green = blue + stride;
  std::uint16_t* const red = green + stride;
  if (fewPixels) {
    void (*const sumAcross)(std::uint16_t*, std::size_t, int) = factor == 2   ? SumAcross<2>
                                                                : factor == 3 ? SumAcross<3>
                                                                : factor == 4 ? SumAcross<4>
                                                                              : SumAcross<0>;
    TMeanTable whole, last;
    for (int ty = 0; ty < height; ++ty) {
      const int top = ty * factor;
      const int rows = std::min(factor, picture.Height() - top);
      SumColumns(picture, top, top + rows, blue, green, red);
      for (std::uint16_t* channel : {blue, green, red}) sumAcross(channel, wholeWidth, factor);
      const std::uint8_t* const wholeMean = whole.For(rows * factor);
      const std::uint8_t* const lastMean = last.For(rows * lastWidth);
      const auto block = [&](int tx, const std::uint8_t* mean) {
        const std::size_t c = static_cast<std::size_t>(tx) * static_cast<std::size_t>(factor);
        return static_cast<Color15>(mean[red[c]] << 10 | mean[green[c]] << 5 | mean[blue[c]]);
      };
      Color15* out = thumb.Row(ty);
      for (int tx = 0; tx < width - 1; ++tx) out[tx] = block(tx, wholeMean);
      out[width - 1] = block(width - 1, lastMean);
    }
    return thumb;
  }
  // The channel sums of one row of blocks.
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(width) * 3);
  for (int ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), 0);
    const int top = ty * factor;
    const int rows = std::min(factor, picture.Height() - top);
    for (int first = top; first < top + rows; first += kMostRows) {
      SumColumns(picture, first, std::min(top + rows, first + kMostRows), blue, green, red);
      for (int tx = 0; tx < width; ++tx) {
        std::uint32_t* sum = &sums[static_cast<std::size_t>(tx) * 3];
        for (int c = tx * factor, stop = c + (tx == width - 1 ? lastWidth : factor); c < stop; ++c) {
          sum[0] += red[c];
          sum[1] += green[c];
          sum[2] += blue[c];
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
