// TBitmap15: a picture of 15-bit pixels kept as a Windows DIB keeps it, rows bottom-up, each row padded
// to a multiple of 4 bytes, so the pixel memory can go to a BMP file or a QImage as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace quillmar {

// A pixel: red in bits 10 to 14, green 5 to 9, blue 0 to 4, bit 15 zero.
using Color15 = std::uint16_t;

class TBitmap15 {
 public:
  TBitmap15() = default;
  // A black bitmap of that size.
  TBitmap15(int width, int height) { SetSize(width, height); }
  TBitmap15(const TBitmap15& other);
  TBitmap15& operator=(const TBitmap15& other);
  TBitmap15(TBitmap15&& other) noexcept { Swap(other); }
  TBitmap15& operator=(TBitmap15&& other) noexcept;

  int Width() const { return Width_; }
  int Height() const { return Height_; }
  // True when the bitmap has no pixels (a width or a height of 0).
  bool Empty() const { return Width_ == 0 || Height_ == 0; }

  // A new width or height keeps the old pixels at the top-left corner, cut where they don't fit, and is
  // black wherever they don't reach; the value it already has changes nothing. Negative sizes count as 0.
  // The pixel memory is kept for any size that fits in it, so that a bitmap drawn again and again takes
  // memory only when it grows past every size it had; it goes with the bitmap (or an assignment).
  void SetWidth(int width) { SetSize(width, Height_); }
  void SetHeight(int height) { SetSize(Width_, height); }
  // The same as SetWidth then SetHeight, with one reallocation at most.
  void SetSize(int width, int height);
  // The same as SetSize, except that the pixels from column fromColumn on are left undefined rather than
  // kept or black, for a caller that paints every one of them next: they are not filled twice. The padding
  // of the rows is zero all the same.
  void SetSizeForOverwrite(int width, int height, int fromColumn = 0);

  // Bytes per stored row: 2 x width made up to a multiple of 4.
  std::size_t Stride() const { return Stride_; }
  static std::size_t StrideFor(int width) { return (static_cast<std::size_t>(width) * 2 + 3) / 4 * 4; }

  // The pixels of row r, counted from the top (0 <= r < Height()).
  Color15* Row(int r) { return reinterpret_cast<Color15*>(Bits_.get() + RowOffset(r)); }
  const Color15* Row(int r) const { return reinterpret_cast<const Color15*>(Bits_.get() + RowOffset(r)); }

  // The whole pixel memory, Stride() x Height() bytes, bottom row first, pixel words little-endian.
  const std::uint8_t* Bits() const { return Bits_.get(); }
  std::uint8_t* Bits() { return Bits_.get(); }
  std::size_t BitsSize() const { return Stride_ * static_cast<std::size_t>(Height_); }

  // Paints the rectangle, clipped to the bitmap, in one colour.
  void Fill(int x, int y, int width, int height, Color15 colour);
  // Copies the width x height rectangle at (srcX, srcY) of source to (x, y) of this bitmap, pixels unchanged;
  // the parts that lie outside either bitmap are not copied.
  void CopyRect(int x, int y, const TBitmap15& source, int srcX, int srcY, int width, int height);

 private:
  std::size_t RowOffset(int r) const { return static_cast<std::size_t>(Height_ - 1 - r) * Stride_; }
  // The new size keeps the old pixels left of column keptUntil and is black there where they don't reach;
  // from keptUntil on the pixels are left as they were in memory. Takes new memory only when the new size
  // exceeds Capacity_; when that fails with nothing to keep, the bitmap is left empty.
  void Reshape(int width, int height, int keptUntil);
  // Moves the first keptBytes of the first keptRows rows to where rows of stride bytes in a bitmap of
  // height rows keep them, within the same memory.
  void MoveRowsInPlace(std::size_t stride, int height, int keptRows, std::size_t keptBytes);
  void Swap(TBitmap15& other) noexcept;

  int Width_ = 0;
  int Height_ = 0;
  std::size_t Stride_ = 0;
  std::size_t Capacity_ = 0;  // bytes of Bits_, at least BitsSize()
  // Not a vector: a vector fills every new byte, and most bitmaps are painted whole right after they are
  // made.
  std::unique_ptr<std::uint8_t[]> Bits_;
};

struct TPixelPosition {
  int X = 0;
  int Y = 0;
};

// The first pixel, row by row from the top, where two bitmaps differ (bitmaps of different sizes differ at
// the top left); none when they are alike. Rows are compared whole, so a proof of many equal pixels is
// quick.
std::optional<TPixelPosition> FirstDifference(const TBitmap15& a, const TBitmap15& b);

}  // namespace quillmar
