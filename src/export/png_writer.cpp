#include "export/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include "export/replacement_file.h"

namespace quillmar {

namespace {

// Where libpng's output goes: memory, so that the file is only touched once the whole PNG exists.
struct TPngSink {
  std::vector<std::uint8_t>* Bytes;
};

void AppendToSink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
  bool full = false;
  try {
    sink->Bytes->insert(sink->Bytes->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    full = true;
  }
  // libpng leaves by longjmp, which must not cross a catch block.
  if (full) png_error(png, "out of memory");
}

void FlushSink(png_structp) {}

[[noreturn]] void FailQuietly(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void IgnoreWarning(png_structp, png_const_charp) {}

// The 5-bit channel values widened so that 0 stays 0 and 31 becomes 255.
constexpr std::uint8_t Widen(unsigned value) {
  return static_cast<std::uint8_t>(value << 3 | value >> 2);
}

// Encodes picture into bytes with row as the working row (3 bytes a pixel). Returns false when libpng
// fails, which happens only when memory runs out. Only objects without destructors live in this frame, as
// libpng leaves it by longjmp.
bool EncodePng(const TBitmap15& picture, std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& row,
               TPngEffort effort) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailQuietly, IgnoreWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  TPngSink sink{&bytes};
  png_set_write_fn(png, &sink, AppendToSink, FlushSink);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()),
               static_cast<png_uint_32>(picture.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (effort == TPngEffort::Fastest) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  for (int r = 0; r < picture.Height(); ++r) {
    const Color15* pixels = picture.Row(r);
    std::uint8_t* out = row.data();
    for (int x = 0; x < picture.Width(); ++x) {
      const unsigned pixel = pixels[x];
      *out++ = Widen(pixel >> 10 & 0x1F);
      *out++ = Widen(pixel >> 5 & 0x1F);
      *out++ = Widen(pixel & 0x1F);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

EEmptyPngError::EEmptyPngError(const std::string& pathUtf8)
    : EFailure(pathUtf8 + ": a picture without pixels can't be saved as PNG") {}

void WritePngFile(const TBitmap15& picture, const std::string& path) {
  // Nothing is touched for a picture that can't be written.
  if (picture.Empty()) throw EEmptyPngError(path);
  TReplacementFile file(path);
  WritePngFile(picture, file);
}

void WritePngFile(const TBitmap15& picture, TReplacementFile& file, TPngEffort effort) {
  if (picture.Empty()) throw EEmptyPngError(file.DisplayPath());
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.Width()) * 3);
  if (!EncodePng(picture, bytes, row, effort)) throw std::bad_alloc();
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

}  // namespace quillmar
