// TBitmap15: resizing keeps the top-left and fills black, the fill and the rectangle copy clip, and the
// memory is a bottom-up DIB with padded rows.
#include "platform/bitmap15.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmar {
namespace {

// Gives a pixel a value computed from its position, so a pixel that ends up in the wrong place is
// noticed. Two columns of a row differ by a multiple of 7 and neighbouring rows by 131, so no
// value repeats in a bitmap less than 131 pixels wide until the mask wraps. In the sizes used here
// the result runs from 1, at (0, 0), to little over 1100; it never equals black or one of the fill
// colours.
Color15 Pattern(int x, int y) {
  return static_cast<Color15>((x * 7 + y * 131 + 1) & 0x7FFF);
}

// Builds the input of most tests here. A width or height of 0 leaves the loops without a pass, so
// the empty cases of the tables can use it too.
TBitmap15 Patterned(int width, int height) {
  TBitmap15 bitmap(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.Row(y)[x] = Pattern(x, y);
  return bitmap;
}

struct TResizeCase {
  int FromWidth, FromHeight, ToWidth, ToHeight;
};

// Each case takes two routes to the same size, the width and then the height, or both in one call,
// and both must end with the same pixels. From 5 x 4 to 9 x 2, for example, the first route passes
// through 9 x 4.
TEST(TBitmap15, ResizeKeepsTheTopLeftAndFillsTheRestBlack) {
  const TResizeCase cases[] = {{5, 4, 8, 4}, {8, 4, 5, 4}, {5, 4, 5, 7}, {5, 7, 5, 4},
                               {5, 4, 9, 2}, {5, 4, 3, 6}, {3, 3, 0, 3}, {0, 3, 4, 3},
                               {4, 4, 4, 0}, {0, 0, 3, 2}, {4, 4, -2, 5}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.FromWidth) + " x " + std::to_string(c.FromHeight) + " to " +
                             std::to_string(c.ToWidth) + " x " + std::to_string(c.ToHeight);
    TBitmap15 stepwise = Patterned(c.FromWidth, c.FromHeight);
    stepwise.SetWidth(c.ToWidth);
    stepwise.SetHeight(c.ToHeight);
    TBitmap15 atOnce = Patterned(c.FromWidth, c.FromHeight);
    atOnce.SetSize(c.ToWidth, c.ToHeight);
    for (const TBitmap15* bitmap : {&stepwise, &atOnce}) {
      // A negative size counts as 0, each dimension by itself: 4 x 4 set to -2 x 5 becomes 0 x 5,
      // not 0 x 0.
      const int width = std::max(c.ToWidth, 0), height = std::max(c.ToHeight, 0);
      ASSERT_EQ(bitmap->Width(), width) << name;
      ASSERT_EQ(bitmap->Height(), height) << name;
      ASSERT_EQ(bitmap->BitsSize(), TBitmap15::StrideFor(width) * height) << name;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // Pattern never yields 0 at these sizes, so a black pixel can't be mistaken for a kept
          // one.
          const Color15 expected = x < c.FromWidth && y < c.FromHeight ? Pattern(x, y) : 0;
          ASSERT_EQ(bitmap->Row(y)[x], expected) << name << " at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// The third argument is the first column the caller promises to write itself. The columns before
// it must be as after a plain resize, and nothing is expected of the others. In 3 x 2 to 9 x 5
// from column 6, columns 0 to 2 of the top two rows keep their pixels, the rest of columns 0 to 5
// is black, and columns 6 to 8 are not looked at.
TEST(TBitmap15, ResizeForOverwriteKeepsTheColumnsBeforeTheOverwrittenOnes) {
  const struct {
    int FromWidth, FromHeight, ToWidth, ToHeight, FromColumn;
  } cases[] = {{5, 4, 10, 4, 5}, {5, 4, 10, 6, 5}, {8, 4, 12, 3, 6}, {3, 2, 9, 5, 6}, {4, 4, 7, 4, 0},
               {4, 4, 3, 5, 0},  {6, 3, 3, 3, 9},  {0, 0, 5, 3, 2},  {5, 4, 0, 4, 0}, {5, 4, 5, 0, 3}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.FromWidth) + " x " + std::to_string(c.FromHeight) + " to " +
                             std::to_string(c.ToWidth) + " x " + std::to_string(c.ToHeight) +
                             " from column " + std::to_string(c.FromColumn);
    TBitmap15 bitmap = Patterned(c.FromWidth, c.FromHeight);
    bitmap.SetSizeForOverwrite(c.ToWidth, c.ToHeight, c.FromColumn);
    ASSERT_EQ(bitmap.Width(), c.ToWidth) << name;
    ASSERT_EQ(bitmap.Height(), c.ToHeight) << name;
    ASSERT_EQ(bitmap.BitsSize(), TBitmap15::StrideFor(c.ToWidth) * c.ToHeight) << name;
    for (int y = 0; y < c.ToHeight; ++y) {
      // The first column to overwrite may lie beyond the new width, as in 6 x 3 to 3 x 3 from
      // column 9; then the whole row has to be right.
      for (int x = 0; x < std::min(c.FromColumn, c.ToWidth); ++x) {
        const Color15 expected = x < c.FromWidth && y < c.FromHeight ? Pattern(x, y) : 0;
        ASSERT_EQ(bitmap.Row(y)[x], expected) << name << " at (" << x << ", " << y << ")";
      }
      // The padding is part of what a BMP file gets, whatever the pixels hold.
      const auto* row = reinterpret_cast<const std::uint8_t*>(bitmap.Row(y));
      // At width 5 the pixels take 10 bytes of a stride of 12, so bytes 10 and 11 are checked.
      for (std::size_t i = 2 * c.ToWidth; i < bitmap.Stride(); ++i) ASSERT_EQ(row[i], 0) << name;
    }
  }
}

// A bitmap that once was larger keeps its memory and moves the kept rows within it: every change between
// the sizes below, wider and narrower, higher and lower, through strides with and without padding, keeps
// the top-left and is black elsewhere, as a bitmap of new memory would be.
TEST(TBitmap15, ResizeWithinMemoryItAlreadyHasMovesTheKeptPixelsInPlace) {
  const int widths[] = {0, 1, 2, 3, 5, 8, 13};
  const int heights[] = {0, 1, 2, 5, 9};
  for (const int fromWidth : widths) {
    for (const int fromHeight : heights) {
      for (const int toWidth : widths) {
        for (const int toHeight : heights) {
          // With the new width as first column every pixel is checked; with half of it, only the
          // left half has a defined content.
          for (const int fromColumn : {toWidth, toWidth / 2}) {
            const std::string name = std::to_string(fromWidth) + " x " + std::to_string(fromHeight) + " to " +
                                     std::to_string(toWidth) + " x " + std::to_string(toHeight) +
                                     " from column " + std::to_string(fromColumn);
            TBitmap15 bitmap(14, 10);  // memory for every size of the table
            const std::uint8_t* const memory = bitmap.Bits();
            // White makes leftovers visible: a pixel or padding byte that a resize exposes without
            // clearing it would show up as nonzero in the checks below.
            bitmap.Fill(0, 0, 14, 10, 0x7FFF);  // what the memory held before
            bitmap.SetSize(fromWidth, fromHeight);
            for (int y = 0; y < fromHeight; ++y)
              for (int x = 0; x < fromWidth; ++x) bitmap.Row(y)[x] = Pattern(x, y);
            // The order in which rows move matters here. Row y starts at (height - 1 - y) *
            // stride, so from 5 x 5 to 8 x 5 row 3 goes from byte 12 to 16 and row 2 from 24 to
            // 32. Moving row 3 first would write bytes 16 to 25 and destroy the start of row 2
            // before it is read.
            bitmap.SetSizeForOverwrite(toWidth, toHeight, fromColumn);
            ASSERT_EQ(bitmap.Bits(), memory) << name << ": the memory is kept";
            ASSERT_EQ(bitmap.Width(), toWidth) << name;
            ASSERT_EQ(bitmap.Height(), toHeight) << name;
            for (int y = 0; y < toHeight; ++y) {
              for (int x = 0; x < fromColumn; ++x) {
                const Color15 expected = x < fromWidth && y < fromHeight ? Pattern(x, y) : 0;
                ASSERT_EQ(bitmap.Row(y)[x], expected) << name << " at (" << x << ", " << y << ")";
              }
              const auto* row = reinterpret_cast<const std::uint8_t*>(bitmap.Row(y));
              for (std::size_t i = 2 * toWidth; i < bitmap.Stride(); ++i) ASSERT_EQ(row[i], 0) << name;
            }
          }
        }
      }
    }
  }
}

TEST(TBitmap15, CopiesAreIndependentAndAMovedBitmapIsLeftEmpty) {
  const TBitmap15 original = Patterned(5, 3);
  TBitmap15 copy = original;
  TBitmap15 assigned(2, 2);
  assigned = original;
  for (TBitmap15* bitmap : {&copy, &assigned}) {
    ASSERT_EQ(bitmap->Width(), 5);
    ASSERT_EQ(bitmap->Height(), 3);
    ASSERT_NE(bitmap->Bits(), original.Bits());
    // The comparison covers the padding as well as the pixels.
    ASSERT_EQ(std::memcmp(bitmap->Bits(), original.Bits(), original.BitsSize()), 0);
  }
  // Besides proving that the original is unaffected, this pixel marks the copy, and is looked for
  // again after the move.
  copy.Row(1)[2] = 0x7FFF;
  EXPECT_EQ(original.Row(1)[2], Pattern(2, 1));

  TBitmap15 moved = std::move(copy);
  TBitmap15 moveAssigned(4, 4);
  moveAssigned = std::move(assigned);
  for (const TBitmap15* bitmap : {&moved, &moveAssigned}) {
    EXPECT_EQ(bitmap->Width(), 5);
    EXPECT_EQ(bitmap->Height(), 3);
  }
  EXPECT_EQ(moved.Row(1)[2], 0x7FFF);
  // Reading the moved-from bitmaps is deliberate: they must be empty with no bits, which is more
  // than the unspecified state a standard library type would promise.
  for (const TBitmap15* left : {&copy, &assigned}) {
    EXPECT_TRUE(left->Empty());
    EXPECT_EQ(left->BitsSize(), 0u);
  }
}

TEST(TBitmap15, SettingTheSizeItHasChangesNothing) {
  TBitmap15 bitmap = Patterned(7, 5);
  const std::uint8_t* memory = bitmap.Bits();
  bitmap.SetWidth(7);
  bitmap.SetHeight(5);
  bitmap.SetSize(7, 5);
  // Even the call that permits losing pixels must leave them alone when the size stays the same.
  bitmap.SetSizeForOverwrite(7, 5);
  EXPECT_EQ(bitmap.Bits(), memory);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(bitmap.Row(y)[x], Pattern(x, y));
}

// The reference the clipping tests compare with. The right and bottom edges are exclusive, so a
// width or height of 0 holds no pixel.
struct TRect {
  int X, Y, Width, Height;
  bool Holds(int x, int y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
};

// The rectangle {-2, -1, 4, 3} reaches columns 0 and 1 of rows 0 and 1. {6, 0, 2, 2} begins just
// past the right edge and {0, -5, 6, 3} ends above the top, so both must leave the bitmap
// unchanged.
TEST(TBitmap15, FillPaintsTheRectangleWithinTheBitmap) {
  const TRect cases[] = {{1, 1, 3, 2}, {0, 0, 6, 4},  {-2, -1, 4, 3}, {4, 2, 10, 10},
                         {6, 0, 2, 2}, {0, -5, 6, 3}, {2, 1, 0, 2},   {-100, -100, 200, 200}};
  for (const auto& r : cases) {
    TBitmap15 bitmap = Patterned(6, 4);
    bitmap.Fill(r.X, r.Y, r.Width, r.Height, 0x1234);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        ASSERT_EQ(bitmap.Row(y)[x], r.Holds(x, y) ? 0x1234 : Pattern(x, y))
            << "fill " << r.X << ", " << r.Y << ", " << r.Width << ", " << r.Height << " at (" << x << ", "
            << y << ")";
  }
}

TEST(TBitmap15, CopyRectCopiesOnlyWhatLiesInBothBitmaps) {
  const struct {
    int X, Y, SrcX, SrcY, Width, Height;
  } cases[] = {{0, 0, 0, 0, 6, 5},   {1, 1, 2, 0, 3, 3},   {-2, 0, 0, 0, 4, 2},     {0, -1, 1, 1, 3, 3},
               {2, 1, -1, -2, 4, 4}, {5, 3, 0, 0, 10, 10}, {0, 0, 4, 3, 10, 10},    {7, 0, 0, 0, 2, 2},
               {0, 0, 6, 0, 2, 2},   {1, 1, 1, 1, 0, 3},   {-3, -3, -3, -3, 20, 20}};
  const TBitmap15 source = Patterned(6, 5);
  for (const auto& c : cases) {
    TBitmap15 target(7, 4);
    target.Fill(0, 0, 7, 4, 0x2222);
    target.CopyRect(c.X, c.Y, source, c.SrcX, c.SrcY, c.Width, c.Height);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 7; ++x) {
        // Clipping must not shift the picture: a target pixel keeps its partner in the source even
        // if the copy starts outside. For {2, 1, -1, -2, 4, 4}, target (3, 3) takes source (0, 0),
        // and only columns 3 to 5 of row 3 are written.
        const int sx = x - c.X + c.SrcX, sy = y - c.Y + c.SrcY;
        const bool copied =
            TRect{c.X, c.Y, c.Width, c.Height}.Holds(x, y) && sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
        ASSERT_EQ(target.Row(y)[x], copied ? Pattern(sx, sy) : 0x2222)
            << "copy to " << c.X << ", " << c.Y << " from " << c.SrcX << ", " << c.SrcY << " size " << c.Width
            << " x " << c.Height << " at (" << x << ", " << y << ")";
      }
    }
  }
}

// A row takes two bytes a pixel, rounded up to a multiple of four: 3 pixels need 6 bytes and get
// 8, 255 need 510 and get 512.
TEST(TBitmap15, RowsCountFromTheTopOverBottomUpPaddedMemory) {
  const struct {
    int Width;
    std::size_t Stride;
  } cases[] = {{1, 4}, {2, 4}, {3, 8}, {4, 8}, {5, 12}, {255, 512}, {256, 512}};
  for (const auto& c : cases) {
    TBitmap15 bitmap(c.Width, 3);
    ASSERT_EQ(bitmap.Stride(), c.Stride) << c.Width;
    ASSERT_EQ(bitmap.BitsSize(), 3 * c.Stride) << c.Width;
    // Filling the full width first would reveal a fill that runs on into the padding checked
    // below.
    bitmap.Fill(0, 0, c.Width, 3, 0x7FFF);
    bitmap.Row(0)[0] = 0x1234;            // top row: the last one in memory
    bitmap.Row(2)[c.Width - 1] = 0x0ABC;  // bottom row: the first one
    const std::uint8_t* bits = bitmap.Bits();
    // Row 0 starts after the two rows below it, and the low byte of a pixel comes first, so 0x1234
    // is stored as 0x34, 0x12.
    EXPECT_EQ(bits[2 * c.Stride], 0x34) << c.Width;
    EXPECT_EQ(bits[2 * c.Stride + 1], 0x12) << c.Width;
    EXPECT_EQ(bits[2 * (c.Width - 1)], 0xBC) << c.Width;
    EXPECT_EQ(bits[2 * (c.Width - 1) + 1], 0x0A) << c.Width;
    // The padding at the end of every row stays zero, so the memory can be written out as it is.
    for (int r = 0; r < 3; ++r)
      for (std::size_t i = 2 * c.Width; i < c.Stride; ++i) EXPECT_EQ(bits[r * c.Stride + i], 0) << c.Width;
  }
}

// Rows are compared whole: the first different pixel is found wherever it lies in a row, and rows before it
// that are alike are passed over.
TEST(TBitmap15, FirstDifferenceIsTheFirstDifferentPixelFromTheTop) {
  const struct {
    int Width, Height;
    std::vector<TPixelPosition> Changed;  // in b
    std::optional<TPixelPosition> First;
  } cases[] = {
      {5, 3, {}, std::nullopt},
      {0, 0, {}, std::nullopt},
      {0, 3, {}, std::nullopt},
      {5, 3, {{0, 0}}, TPixelPosition{0, 0}},
      {5, 3, {{4, 2}}, TPixelPosition{4, 2}},
      {5, 3, {{4, 2}, {1, 1}, {3, 1}}, TPixelPosition{1, 1}},
      {33, 17, {{32, 16}}, TPixelPosition{32, 16}},
  };
  for (const auto& c : cases) {
    TBitmap15 a(c.Width, c.Height);
    for (int y = 0; y < c.Height; ++y)
      for (int x = 0; x < c.Width; ++x) a.Row(y)[x] = static_cast<Color15>(x * 31 + y);
    TBitmap15 b = a;
    // The values set above stay below 0x4000, so flipping that bit is sure to change the pixel. A
    // position listed twice would be changed back.
    for (const TPixelPosition& p : c.Changed) b.Row(p.Y)[p.X] ^= 0x4000;
    const std::optional<TPixelPosition> first = FirstDifference(a, b);
    // Stops here if only one side has a position, since the lines below read both.
    ASSERT_EQ(first.has_value(), c.First.has_value()) << c.Width << " x " << c.Height;
    if (first) {
      EXPECT_EQ(first->X, c.First->X);
      EXPECT_EQ(first->Y, c.First->Y);
    }
  }
  // Bitmaps of different sizes differ, even where the smaller is all the larger's pixels.
  const std::optional<TPixelPosition> sizes = FirstDifference(TBitmap15(4, 4), TBitmap15(4, 5));
  ASSERT_TRUE(sizes.has_value());
  // A difference in size is reported as (0, 0), the same answer as for a changed first pixel, so
  // the position alone doesn't tell the two apart.
  EXPECT_EQ(sizes->X, 0);
  EXPECT_EQ(sizes->Y, 0);
}

}  // namespace
}  // namespace quillmar
