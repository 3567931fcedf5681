// Thumbnails: the factor that brings a picture within the box, and each pixel the mean of its block.
#include "gallery/thumbnail.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillmar {
namespace {

TBitmap15 Noise(int width, int height, unsigned seed) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      picture.Row(y)[x] = static_cast<Color15>(seed >> 16 & 0x7FFF);
    }
  }
  return picture;
}

// The mean of each channel over the block, rounded half up, computed the plain way.
Color15 BlockMean(const TBitmap15& picture, int left, int top, int factor) {
  unsigned sums[3] = {0, 0, 0};
  unsigned count = 0;
  for (int y = top; y < top + factor && y < picture.Height(); ++y) {
    for (int x = left; x < left + factor && x < picture.Width(); ++x) {
      const Color15 p = picture.Row(y)[x];
      sums[0] += p >> 10 & 31;
      sums[1] += p >> 5 & 31;
      sums[2] += p & 31;
      ++count;
    }
  }
  const auto mean = [count](unsigned sum) {
    return static_cast<unsigned>(sum / static_cast<double>(count) + 0.5);
  };
  return static_cast<Color15>(mean(sums[0]) << 10 | mean(sums[1]) << 5 | mean(sums[2]));
}

TEST(Thumbnail, WholeFactorBringsEverySizeWithinTheBoxAndNeverEnlarges) {
  struct Case {
    int Width, Height, MaxWidth, MaxHeight;
    int Factor, ThumbWidth, ThumbHeight;
  };
  const Case cases[] = {
      {128, 96, 160, 120, 1, 128, 96},    // fits: as it is
      {16, 16, 160, 120, 1, 16, 16},      // small: never enlarged
      {160, 120, 160, 120, 1, 160, 120},  // exactly the box
      {161, 120, 160, 120, 2, 81, 60},    // one pixel over: halved, the last column a pixel of its own
      {384, 320, 160, 120, 3, 128, 107},  // the height decides
      {4080, 4080, 160, 120, 34, 120, 120}, {8160, 4080, 160, 120, 51, 160, 80},  // the largest pair
      {321, 241, 160, 120, 3, 107, 81},  // rounding up at 2 would leave 161 x 121
      {64, 256, 160, 120, 3, 22, 86},       {1, 5000, 4, 4, 1250, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
    EXPECT_EQ(ThumbnailFactor(c.Width, c.Height, c.MaxWidth, c.MaxHeight), c.Factor);
    const TBitmap15 thumb = MakeThumbnail(TBitmap15(c.Width, c.Height), c.MaxWidth, c.MaxHeight);
    EXPECT_EQ(thumb.Width(), c.ThumbWidth);
    EXPECT_EQ(thumb.Height(), c.ThumbHeight);
  }
}

TEST(Thumbnail, EachPixelIsTheMeanOfItsBlockOfWholePixels) {
  const struct {
    int Width, Height, MaxWidth, MaxHeight;
  } cases[] = {
      {161, 130, 160, 120},
      {500, 37, 160, 120},
      {333, 333, 160, 120},
      {8160, 40, 160, 120},
      // Factors of every kind of block that is summed across in 16 bits: 5, 7, and 45 (the largest, with a
      // partial last column and row), then 46, the smallest of the others.
      {800, 37, 160, 120},
      {1000, 700, 160, 120},
      {446, 449, 10, 10},
      {451, 460, 10, 10},
      // Blocks of more pixels than one word keeps the sums of apart (more than 260 x 260), edges too.
      {600, 290, 2, 1},
      {521, 300, 2, 2},
  };
  for (const auto& [width, height, maxWidth, maxHeight] : cases) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const TBitmap15 picture = Noise(width, height, static_cast<unsigned>(width * height));
    const int factor = ThumbnailFactor(width, height, maxWidth, maxHeight);
    const TBitmap15 thumb = MakeThumbnail(picture, maxWidth, maxHeight);
    int wrong = 0;
    for (int y = 0; y < thumb.Height(); ++y) {
      for (int x = 0; x < thumb.Width(); ++x) {
        if (thumb.Row(y)[x] != BlockMean(picture, x * factor, y * factor, factor)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Thumbnail, PictureThatFitsKeepsEveryPixel) {
  const TBitmap15 picture = Noise(100, 60, 7);
  const TBitmap15 thumb = MakeThumbnail(picture, 160, 120);
  ASSERT_EQ(thumb.BitsSize(), picture.BitsSize());
  EXPECT_EQ(std::memcmp(thumb.Bits(), picture.Bits(), picture.BitsSize()), 0);
}

TEST(Thumbnail, FlatAreasStayTheirColourAndTwoColoursMeetHalfWay) {
  TBitmap15 picture(400, 10);
  picture.Fill(0, 0, 200, 10, 0x7C00);    // red
  picture.Fill(200, 0, 200, 10, 0x001F);  // blue
  picture.Fill(199, 0, 1, 10, 0x001F);    // the block of columns 198 and 199 holds half of each
  const TBitmap15 thumb = MakeThumbnail(picture, 200, 120);
  ASSERT_EQ(thumb.Width(), 200);
  EXPECT_EQ(thumb.Row(0)[0], 0x7C00);
  EXPECT_EQ(thumb.Row(4)[199], 0x001F);
  EXPECT_EQ(thumb.Row(0)[99], static_cast<Color15>(16 << 10 | 16));  // 15.5 rounds up
  // White blocks keep the largest sums: the widest picture in one pixel, the largest blocks whose sums
  // share one word (260 x 260), and the largest whose sums across stay in 16 bits (45 x 45).
  const struct {
    int Width, Height, Box, Factor;
  } whites[] = {{8160, 4080, 1, 8160}, {520, 520, 2, 260}, {450, 450, 10, 45}, {460, 460, 10, 46}};
  for (const auto& [width, height, box, factor] : whites) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TBitmap15 white(width, height);
    white.Fill(0, 0, width, height, 0x7FFF);
    ASSERT_EQ(ThumbnailFactor(width, height, box, box), factor);
    const TBitmap15 thumb = MakeThumbnail(white, box, box);
    int wrong = 0;
    for (int y = 0; y < thumb.Height(); ++y) {
      for (int x = 0; x < thumb.Width(); ++x) wrong += thumb.Row(y)[x] != 0x7FFF;
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace quillmar
