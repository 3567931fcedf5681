#include "import/picture_file_reader.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#include "import/color_depth.h"

namespace quillmar {
namespace {

constexpr int kMaxSide = 1 << 16;  // far beyond any picture of a record (2 x 255 x 16 pixels wide)

// RGBA rows, top row first, into a picture; a pixel that is not fully opaque can't be told apart from its
// background, so the file is refused.
TBitmap15 FromRgba(const std::string& path, const std::uint8_t* rgba, int width, int height) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = rgba + std::size_t{4} * width * y;
    Color15* out = picture.Row(y);
    for (int x = 0; x < width; ++x, in += 4) {
      if (in[3] != 255) {
        throw EPictureFileError(
            path, "the pixel at (" + std::to_string(x) + ", " + std::to_string(y) + ") is not fully opaque");
      }
      out[x] = PixelFromRgb(in[0], in[1], in[2]);
    }
  }
  return picture;
}

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// The viewer's own file (16 bits, no bit fields, rows bottom-up, pixels at 54) holds the pixel memory of a
// picture as it is: copied straight, it costs a tenth of the general reader, which matters when a whole
// export comes back. Returns false for any other BMP.
bool ReadViewerBmp(const std::vector<std::uint8_t>& bytes, TBitmap15& picture) {
  if (bytes.size() < 54 || Le(bytes, 10, 4) != 54 || Le(bytes, 14, 4) != 40 || Le(bytes, 26, 2) != 1 ||
      Le(bytes, 28, 2) != 16 || Le(bytes, 30, 4) != 0) {
    return false;
  }
  const auto width = static_cast<std::int32_t>(Le(bytes, 18, 4));
  const auto height = static_cast<std::int32_t>(Le(bytes, 22, 4));
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  const std::size_t stride = TBitmap15::StrideFor(width);
  if (bytes.size() - 54 < stride * static_cast<std::size_t>(height)) return false;
  picture = TBitmap15(width, height);
  std::memcpy(picture.Bits(), bytes.data() + 54, picture.BitsSize());
  // Bit 15 of a 16-bit pixel is not part of its colour.
  for (int y = 0; y < height; ++y) {
    Color15* row = picture.Row(y);
    for (int x = 0; x < width; ++x) row[x] &= 0x7FFF;
  }
  return true;
}

TBitmap15 ReadBmp(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  TBitmap15 own;
  if (ReadViewerBmp(bytes, own)) return own;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw EPictureFileError(path, "the file is too large");
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  const int size = static_cast<int>(bytes.size());
  if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
    throw EPictureFileError(path,
                            std::string("not a BMP file that can be read (") + stbi_failure_reason() + ")");
  }
  if (width > kMaxSide || height > kMaxSide) throw EPictureFileError(path, "the picture is too large");
  const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> rgba(
      stbi_load_from_memory(bytes.data(), size, &width, &height, &channels, 4), &stbi_image_free);
  if (!rgba) {
    throw EPictureFileError(path,
                            std::string("not a BMP file that can be read (") + stbi_failure_reason() + ")");
  }
  return FromRgba(path, rgba.get(), width, height);
}

struct TPngRead {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngRead() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

struct TMemoryInput {
  const std::vector<std::uint8_t>* Bytes;
  std::size_t At = 0;
};

TBitmap15 ReadPng(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  TPngRead read;
  std::string failure = "damaged";
  read.Png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &failure,
      [](png_structp png, png_const_charp message) {
        *static_cast<std::string*>(png_get_error_ptr(png)) = message;
        png_longjmp(png, 1);
      },
      nullptr);
  if (!read.Png) throw std::bad_alloc();
  read.Info = png_create_info_struct(read.Png);
  if (!read.Info) throw std::bad_alloc();
  TMemoryInput input{&bytes};
  png_set_read_fn(read.Png, &input, [](png_structp png, png_bytep out, png_size_t count) {
    auto& in = *static_cast<TMemoryInput*>(png_get_io_ptr(png));
    if (in.Bytes->size() - in.At < count) png_error(png, "the file ends too early");
    std::memcpy(out, in.Bytes->data() + in.At, count);
    in.At += count;
  });
  png_set_user_limits(read.Png, kMaxSide, kMaxSide);
  // Everything with a destructor lives outside the jump that libpng's errors take.
  std::vector<std::uint8_t> rgba;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (setjmp(png_jmpbuf(read.Png)))
    throw EPictureFileError(path, "not a PNG file that can be read (" + failure + ")");
  png_read_info(read.Png, read.Info);
  // Every form becomes 8-bit RGBA, with no gamma or colour correction, so exported values come back as
  // they were.
  png_set_expand(read.Png);
  png_set_strip_16(read.Png);
  png_set_gray_to_rgb(read.Png);
  png_set_add_alpha(read.Png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(read.Png);
  png_read_update_info(read.Png, read.Info);
  width = png_get_image_width(read.Png, read.Info);
  height = png_get_image_height(read.Png, read.Info);
  if (png_get_rowbytes(read.Png, read.Info) != std::size_t{4} * width)
    png_error(read.Png, "unexpected row size");
  rgba.resize(std::size_t{4} * width * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + std::size_t{4} * width * y;
  png_read_image(read.Png, rows.data());
  png_read_end(read.Png, nullptr);
  return FromRgba(path, rgba.data(), static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

EPictureFileError::EPictureFileError(const std::string& pathUtf8, const std::string& reason)
    : EFailure(pathUtf8 + ": " + reason) {}

TBitmap15 ReadPictureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw EFileOpenError(path);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > std::numeric_limits<int>::max())
    throw EPictureFileError(path, "the file can't be read");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
    throw EPictureFileError(path, "the file can't be read");
  if (bytes.empty()) return TBitmap15();
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return ReadPng(path, bytes);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(path, bytes);
  throw EPictureFileError(path, "neither a BMP nor a PNG file");
}

}  // namespace quillmar
