#include "platform/bitmap15.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace quillmar {

TBitmap15::TBitmap15(const TBitmap15& other)
    : Width_(other.Width_), Height_(other.Height_), Stride_(other.Stride_) {
  const std::size_t size = other.BitsSize();
  if (size == 0) return;
  Capacity_ = size;
  Bits_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memcpy(Bits_.get(), other.Bits_.get(), size);
}

TBitmap15& TBitmap15::operator=(const TBitmap15& other) {
  if (this != &other) {
    TBitmap15 copy(other);
    Swap(copy);
  }
  return *this;
}

TBitmap15& TBitmap15::operator=(TBitmap15&& other) noexcept {
  TBitmap15 taken;
  taken.Swap(other);
  Swap(taken);
  return *this;
}

void TBitmap15::Swap(TBitmap15& other) noexcept {
  std::swap(Width_, other.Width_);
  std::swap(Height_, other.Height_);
  std::swap(Stride_, other.Stride_);
  std::swap(Capacity_, other.Capacity_);
  Bits_.swap(other.Bits_);
}

void TBitmap15::SetSize(int width, int height) {
  Reshape(width, height, std::max(width, 0));
}

void TBitmap15::SetSizeForOverwrite(int width, int height, int fromColumn) {
  Reshape(width, height, fromColumn);
}

void TBitmap15::Reshape(int width, int height, int keptUntil) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width_ && height == Height_) return;
  keptUntil = std::clamp(keptUntil, 0, width);

  const std::size_t stride = StrideFor(width);
  const std::size_t size = stride * static_cast<std::size_t>(height);
  const int keptRows = std::min(height, Height_);
  const std::size_t keptBytes =
      keptRows > 0 ? static_cast<std::size_t>(std::min(keptUntil, Width_)) * 2 : 0;  // per row
  if (size <= Capacity_) {
    MoveRowsInPlace(stride, height, keptRows, keptBytes);
  } else {
    std::unique_ptr<std::uint8_t[]> bits;
    if (keptBytes == 0) {
      // With nothing to carry over, the old memory goes before the new is taken; should the new not come,
      // the bitmap is left empty.
      Bits_.reset();
      Width_ = Height_ = 0;
      Stride_ = Capacity_ = 0;
      bits = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    } else {
      bits = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      // Rows are stored bottom-up: row r from the top sits at (height - 1 - r) x stride.
      for (int r = 0; r < keptRows; ++r) {
        std::memcpy(bits.get() + static_cast<std::size_t>(height - 1 - r) * stride,
                    Bits_.get() + static_cast<std::size_t>(Height_ - 1 - r) * Stride_, keptBytes);
      }
    }
    Bits_ = std::move(bits);
    Capacity_ = size;
  }
  const std::size_t pixelBytes = static_cast<std::size_t>(width) * 2;
  const std::size_t definedBytes = static_cast<std::size_t>(keptUntil) * 2;  // kept or black
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = Bits_.get() + static_cast<std::size_t>(height - 1 - r) * stride;
    const std::size_t from = r < keptRows ? keptBytes : 0;
    if (definedBytes > from) std::memset(row + from, 0, definedBytes - from);
    if (stride > pixelBytes) std::memset(row + pixelBytes, 0, stride - pixelBytes);
  }
  Width_ = width;
  Height_ = height;
  Stride_ = stride;
}

void TBitmap15::MoveRowsInPlace(std::size_t stride, int height, int keptRows, std::size_t keptBytes) {
  if (keptBytes == 0) return;
  std::uint8_t* bits = Bits_.get();
  const auto from = [&](int r) { return static_cast<std::size_t>(Height_ - 1 - r) * Stride_; };
  const auto to = [&](int r) { return static_cast<std::size_t>(height - 1 - r) * stride; };
  // A row's move, to - from, changes steadily with r, so the rows that move up lie together and so do
  // those that move down. Those moving up go first, the highest first, then those moving down, the lowest
  // first: no row is written over before it has moved, and none over a row that has already moved.
  for (int r = 0; r < keptRows; ++r) {
    if (to(r) > from(r)) std::memmove(bits + to(r), bits + from(r), keptBytes);
  }
  for (int r = keptRows - 1; r >= 0; --r) {
    if (to(r) < from(r)) std::memmove(bits + to(r), bits + from(r), keptBytes);
  }
}

void TBitmap15::Fill(int x, int y, int width, int height, Color15 colour) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = std::min<long long>(static_cast<long long>(x) + width, Width_);
  const int bottom = std::min<long long>(static_cast<long long>(y) + height, Height_);
  for (int r = top; r < bottom; ++r) std::fill(Row(r) + left, Row(r) + std::max(right, left), colour);
}

void TBitmap15::CopyRect(int x, int y, const TBitmap15& source, int srcX, int srcY, int width, int height) {
  // Clip against both bitmaps in 64-bit so that no sum of coordinates overflows.
  long long dx = x, dy = y, sx = srcX, sy = srcY, w = width, h = height;
  if (dx < 0) {
    sx -= dx;
    w += dx;
    dx = 0;
  }
  if (dy < 0) {
    sy -= dy;
    h += dy;
    dy = 0;
  }
  if (sx < 0) {
    dx -= sx;
    w += sx;
    sx = 0;
  }
  if (sy < 0) {
    dy -= sy;
    h += sy;
    sy = 0;
  }
  w = std::min({w, Width_ - dx, source.Width_ - sx});
  h = std::min({h, Height_ - dy, source.Height_ - sy});
  if (w <= 0 || h <= 0) return;
  for (long long r = 0; r < h; ++r) {
    std::memmove(Row(static_cast<int>(dy + r)) + dx, source.Row(static_cast<int>(sy + r)) + sx,
                 static_cast<std::size_t>(w) * sizeof(Color15));
  }
}

std::optional<TPixelPosition> FirstDifference(const TBitmap15& a, const TBitmap15& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return TPixelPosition{};
  if (a.Empty()) return std::nullopt;  // and it has no pixel memory
  const std::size_t rowBytes = static_cast<std::size_t>(a.Width()) * sizeof(Color15);
  for (int y = 0; y < a.Height(); ++y) {
    const Color15* rowA = a.Row(y);
    const Color15* rowB = b.Row(y);
    if (std::memcmp(rowA, rowB, rowBytes) == 0) continue;
    int x = 0;
    while (rowA[x] == rowB[x]) ++x;
    return TPixelPosition{x, y};
  }
  return std::nullopt;
}

}  // namespace quillmar
