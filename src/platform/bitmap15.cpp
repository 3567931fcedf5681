#include "platform/bitmap15.h"

#include <algorithm>
#include <cstring>

namespace quillmar {

void TBitmap15::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width_ && height == Height_) return;

  const std::size_t stride = StrideFor(width);
  if (width == Width_) {
    // Same rows, more or fewer of them: rows are stored bottom-up, so the top rows sit at the end of memory.
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(height), 0);
    const int kept = std::min(height, Height_);
    if (kept > 0 && stride > 0) {  // a bitmap 0 pixels wide has no memory to copy
      std::memcpy(bits.data() + (static_cast<std::size_t>(height - kept)) * stride,
                  Bits_.data() + (static_cast<std::size_t>(Height_ - kept)) * stride,
                  static_cast<std::size_t>(kept) * stride);
    }
    Bits_.swap(bits);
  } else {
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(height), 0);
    const int keptRows = std::min(height, Height_);
    const std::size_t keptBytes = static_cast<std::size_t>(std::min(width, Width_)) * 2;
    for (int r = 0; keptBytes > 0 && r < keptRows; ++r) {
      std::memcpy(bits.data() + static_cast<std::size_t>(height - 1 - r) * stride,
                  Bits_.data() + static_cast<std::size_t>(Height_ - 1 - r) * Stride_, keptBytes);
    }
    Bits_.swap(bits);
  }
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
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  w = std::min({w, Width_ - dx, source.Width_ - sx});
  h = std::min({h, Height_ - dy, source.Height_ - sy});
  if (w <= 0 || h <= 0) return;
  for (long long r = 0; r < h; ++r) {
    std::memmove(Row(static_cast<int>(dy + r)) + dx, source.Row(static_cast<int>(sy + r)) + sx,
                 static_cast<std::size_t>(w) * sizeof(Color15));
  }
}

}  // namespace quillmar
