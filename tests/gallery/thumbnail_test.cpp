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
  for (const auto& [width, height] :
       {std::pair{161, 130}, std::pair{500, 37}, std::pair{333, 333}, std::pair{8160, 40}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const TBitmap15 picture = Noise(width, height, static_cast<unsigned>(width * height));
    const int factor = ThumbnailFactor(width, height, 160, 120);
    const TBitmap15 thumb = MakeThumbnail(picture, 160, 120);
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
  // The widest picture in one pixel: the sums of a whole white row and of all its rows hold.
  TBitmap15 white(8160, 4080);
  white.Fill(0, 0, 8160, 4080, 0x7FFF);
  const TBitmap15 dot = MakeThumbnail(white, 1, 1);
  ASSERT_EQ(dot.Width(), 1);
  ASSERT_EQ(dot.Height(), 1);
  EXPECT_EQ(dot.Row(0)[0], 0x7FFF);
}

}  // namespace
}  // namespace quillmar
