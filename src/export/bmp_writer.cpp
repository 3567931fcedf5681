#include "export/bmp_writer.h"

#include <array>
#include <cstdint>

namespace quillmar {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

template <std::size_t N>
void PutLittleEndian(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::uint32_t value,
                     std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, kFileHeaderSize> FileHeader(std::uint32_t imageSize) {
  std::array<std::uint8_t, kFileHeaderSize> header{'B', 'M'};
  const std::uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize;
  PutLittleEndian(header, 2, pixelOffset + imageSize, 4);  // the length of the whole file
  PutLittleEndian(header, 10, pixelOffset, 4);
  return header;
}

std::array<std::uint8_t, kInfoHeaderSize> InfoHeader(const TBitmap15& picture, std::uint32_t imageSize) {
  std::array<std::uint8_t, kInfoHeaderSize> header{};
  PutLittleEndian(header, 0, kInfoHeaderSize, 4);
  PutLittleEndian(header, 4, static_cast<std::uint32_t>(picture.Width()), 4);
  // A positive height: the rows are stored bottom-up, as the bitmap keeps them.
  PutLittleEndian(header, 8, static_cast<std::uint32_t>(picture.Height()), 4);
  PutLittleEndian(header, 12, 1, 2);   // planes
  PutLittleEndian(header, 14, 16, 2);  // bits per pixel; compression 0, uncompressed, with no colour masks
  PutLittleEndian(header, 20, imageSize, 4);
  return header;
}

}  // namespace

void WriteBmpFile(const TBitmap15& picture, const std::string& path) {
  TReplacementFile file(path);
  WriteBmpFile(picture, file);
}

void WriteBmpFile(const TBitmap15& picture, TReplacementFile& file) {
  if (!picture.Empty()) {
    const auto imageSize = static_cast<std::uint32_t>(picture.BitsSize());
    const auto fileHeader = FileHeader(imageSize);
    const auto infoHeader = InfoHeader(picture, imageSize);
    // The bitmap keeps its rows as the file stores them, so they go out in one piece, with the headers in
    // the same call.
    file.Write({{fileHeader.data(), fileHeader.size()},
                {infoHeader.data(), infoHeader.size()},
                {picture.Bits(), picture.BitsSize()}});
  }
  file.Commit();
}

}  // namespace quillmar
