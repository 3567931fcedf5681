// Picture files built byte by byte, whole or damaged, as editors and broken tools leave them: BMPs of any
// depth and PNGs of any form.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap15.h"

namespace quillmar::testing {

inline void PutLe(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A BMP with a 40-byte info header: the palette's entries (0x00RRGGBB, as many as ClrUsed says) and the
// stored rows, bottom row first, each already padded to 4 bytes. pixelsAt places the pixels (0: right
// after the palette).
inline std::vector<std::uint8_t> BmpFile(int width, int height, int bits,
                                         const std::vector<std::uint32_t>& palette,
                                         const std::vector<std::uint8_t>& rows, std::uint32_t pixelsAt = 0) {
  const auto at = pixelsAt != 0 ? pixelsAt : static_cast<std::uint32_t>(54 + 4 * palette.size());
  std::vector<std::uint8_t> bytes = {'B', 'M'};
  PutLe(bytes, static_cast<std::uint32_t>(at + rows.size()), 4);
  PutLe(bytes, 0, 4);
  PutLe(bytes, at, 4);
  PutLe(bytes, 40, 4);
  PutLe(bytes, static_cast<std::uint32_t>(width), 4);
  PutLe(bytes, static_cast<std::uint32_t>(height), 4);
  PutLe(bytes, 1, 2);
  PutLe(bytes, static_cast<std::uint32_t>(bits), 2);
  PutLe(bytes, 0, 4);
  PutLe(bytes, static_cast<std::uint32_t>(rows.size()), 4);
  PutLe(bytes, 2835, 4);
  PutLe(bytes, 2835, 4);
  PutLe(bytes, static_cast<std::uint32_t>(palette.size()), 4);
  PutLe(bytes, 0, 4);
  for (const std::uint32_t colour : palette) PutLe(bytes, colour, 4);
  bytes.resize(at, 0);
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  return bytes;
}

// The picture as a 24-bit BMP, each 5-bit channel widened.
inline std::vector<std::uint8_t> Bmp24File(const TBitmap15& picture) {
  const auto widen = [](int v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
  std::vector<std::uint8_t> rows;
  for (int y = picture.Height() - 1; y >= 0; --y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const Color15 c = picture.Row(y)[x];
      rows.insert(rows.end(), {widen(c & 31), widen(c >> 5 & 31), widen(c >> 10 & 31)});
    }
    rows.resize((rows.size() + 3) / 4 * 4, 0);
  }
  return BmpFile(picture.Width(), picture.Height(), 24, {}, rows);
}

inline void PutPngChunk(std::vector<std::uint8_t>& png, const char* type,
                        const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
  png.insert(png.end(), body.begin(), body.end());
  const auto crc = static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size())));
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
}

// A PNG of the given header whose image data is scanlines compressed as they are (each row a filter byte
// and its pixels), with a PLTE of palette (RGB triples) and a tRNS of alphas where not empty.
inline std::vector<std::uint8_t> PngFile(std::uint32_t width, std::uint32_t height, int colourType,
                                         int bitDepth, const std::vector<std::uint8_t>& scanlines,
                                         const std::vector<std::uint8_t>& palette = {},
                                         const std::vector<std::uint8_t>& alphas = {}) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> header;
  for (const std::uint32_t value : {width, height})
    for (int i = 3; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  header.insert(header.end(),
                {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
  PutPngChunk(png, "IHDR", header);
  if (!palette.empty()) PutPngChunk(png, "PLTE", palette);
  if (!alphas.empty()) PutPngChunk(png, "tRNS", alphas);
  uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
  std::vector<std::uint8_t> compressed(size);
  if (compress(compressed.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size())) != Z_OK)
    throw std::runtime_error("zlib failed");
  compressed.resize(size);
  PutPngChunk(png, "IDAT", compressed);
  PutPngChunk(png, "IEND", {});
  return png;
}

// The scanlines of an indexed PNG of bitDepth (1, 2, 4 or 8) whose pixel (x, y) has index(x, y).
template <typename TIndex>
std::vector<std::uint8_t> IndexedScanlines(int width, int height, int bitDepth, TIndex index) {
  std::vector<std::uint8_t> lines;
  for (int y = 0; y < height; ++y) {
    lines.push_back(0);
    std::vector<std::uint8_t> row((width * bitDepth + 7) / 8, 0);
    for (int x = 0; x < width; ++x) {
      const int bit = x * bitDepth;
      row[bit / 8] |= static_cast<std::uint8_t>(index(x, y) << (8 - bitDepth - bit % 8));
    }
    lines.insert(lines.end(), row.begin(), row.end());
  }
  return lines;
}

}  // namespace quillmar::testing
