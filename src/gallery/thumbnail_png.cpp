#include "gallery/thumbnail_png.h"

#include <zlib.h>

#include <new>

namespace quillmar {

namespace {

constexpr int kLevel = 1;  // zlib's fastest: a thumbnail is a few kilobytes whatever the level
constexpr std::uint8_t kFilterSub = 1;

void AppendBig32(std::uint32_t value, std::vector<std::uint8_t>& out) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: its length, type, data and the CRC of type and data.
void AppendChunk(const char type[4], const std::uint8_t* data, std::size_t size,
                 std::vector<std::uint8_t>& out) {
  AppendBig32(static_cast<std::uint32_t>(size), out);
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + size);
  AppendBig32(
      static_cast<std::uint32_t>(::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))), out);
}

std::uint8_t Widen(unsigned value) {
  return static_cast<std::uint8_t>(value << 3 | value >> 2);
}

}  // namespace

std::vector<std::uint8_t> ThumbnailPngBytes(const TBitmap15& thumb) {
  const std::size_t rowBytes = 1 + static_cast<std::size_t>(thumb.Width()) * 3;
  std::vector<std::uint8_t> raw(rowBytes * static_cast<std::size_t>(thumb.Height()));
  for (int y = 0; y < thumb.Height(); ++y) {
    std::uint8_t* out = &raw[rowBytes * static_cast<std::size_t>(y)];
    *out++ = kFilterSub;  // each byte less the same channel of the pixel on its left
    const Color15* pixels = thumb.Row(y);
    std::uint8_t left[3] = {0, 0, 0};
    for (int x = 0; x < thumb.Width(); ++x) {
      const std::uint8_t rgb[3] = {Widen(pixels[x] >> 10 & 0x1F), Widen(pixels[x] >> 5 & 0x1F),
                                   Widen(pixels[x] & 0x1F)};
      for (int c = 0; c < 3; ++c) {
        *out++ = static_cast<std::uint8_t>(rgb[c] - left[c]);
        left[c] = rgb[c];
      }
    }
  }
  uLongf packedSize = ::compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  const int result =
      ::compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), kLevel);
  if (result == Z_MEM_ERROR) throw std::bad_alloc();
  if (result != Z_OK) throw std::bad_alloc();  // compressBound leaves room: only memory can run out

  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  file.reserve(file.size() + packedSize + 64);
  std::vector<std::uint8_t> header;
  AppendBig32(static_cast<std::uint32_t>(thumb.Width()), header);
  AppendBig32(static_cast<std::uint32_t>(thumb.Height()), header);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  AppendChunk("IHDR", header.data(), header.size(), file);
  AppendChunk("IDAT", packed.data(), packedSize, file);
  AppendChunk("IEND", nullptr, 0, file);
  return file;
}

}  // namespace quillmar
