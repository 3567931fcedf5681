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
  const std::size_t pixelBytes = static_cast<std::size_t>(width) * 2;
  const std::size_t definedBytes = static_cast<std::size_t>(keptUntil) * 2;  // kept or black
  const int keptRows = std::min(height, Height_);
  const std::size_t keptBytes = static_cast<std::size_t>(std::min(keptUntil, Width_)) * 2;
  // With nothing to carry over, the old memory goes before the new is taken.
  if (keptBytes == 0 || keptRows == 0) Bits_.reset();
  const std::size_t size = stride * static_cast<std::size_t>(height);
  std::unique_ptr<std::uint8_t[]> bits;
  if (size > 0) bits = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  // Rows are stored bottom-up: row r from the top sits at (height - 1 - r) x stride.
  for (int r = 0; r < height; ++r) {
    std::uint8_t* row = bits.get() + static_cast<std::size_t>(height - 1 - r) * stride;
    std::size_t from = 0;
    if (r < keptRows && keptBytes > 0) {
      std::memcpy(row, Bits_.get() + static_cast<std::size_t>(Height_ - 1 - r) * Stride_, keptBytes);
      from = keptBytes;
    }
    if (definedBytes > from) std::memset(row + from, 0, definedBytes - from);
    if (stride > pixelBytes) std::memset(row + pixelBytes, 0, stride - pixelBytes);
  }
  Bits_ = std::move(bits);
  Width_ = width;
  Height_ = height;
  Stride_ = stride;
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
