#include "import/picture_file_reader.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#include "import/color_depth.h"
#include "platform/file_io.h"
#include "platform/sys_io.h"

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

std::string ColoursText(int count) {
  return std::to_string(count) + (count == 1 ? " colour" : " colours");
}

EPictureFileError IndexOutsidePalette(const std::string& path, int x, int y, int index, int colours) {
  return EPictureFileError(path, "the pixel at (" + std::to_string(x) + ", " + std::to_string(y) +
                                     ") has colour index " + std::to_string(index) +
                                     ", but the palette has " + ColoursText(colours));
}

EPictureFileError CutShort(const std::string& path, const char* part, std::int64_t partEnd,
                           std::size_t fileSize) {
  return EPictureFileError(path, "the file is cut short: its " + std::string(part) + " run to byte " +
                                     std::to_string(partEnd) + ", but the file ends at byte " +
                                     std::to_string(fileSize));
}

// Where a BMP's pixels lie and how they are stored, read from its headers the way stb_image reads them.
struct TBmpLayout {
  int Width = 0;
  int Height = 0;  // rows, whichever way round they are stored
  bool TopDown = false;
  int BitsPerPixel = 0;
  std::int64_t PixelsAt = 0;
  std::int64_t Stride = 0;     // bytes from one stored row to the next
  std::int64_t PixelsEnd = 0;  // the end of the last row's pixels (its padding aside)
  int PaletteColours = 0;      // the colours that an index of a 1-, 4- or 8-bit file may name
};

// The layout of a BMP whose headers stb_image's check has accepted (an info header of 12, 40, 56, 108 or
// 124 bytes, no run-length compression). Fails with EPictureFileError when the file ends inside its
// headers or gives a negative width.
TBmpLayout BmpLayoutOf(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 18) throw CutShort(path, "headers", 18, bytes.size());
  const std::int64_t infoSize = Le(bytes, 14, 4);
  // The fields read below lie inside every header that stb_image takes.
  std::int64_t headerEnd = 14 + (infoSize == 12 ? 12 : std::max<std::int64_t>(infoSize, 40));
  if (static_cast<std::int64_t>(bytes.size()) < headerEnd)
    throw CutShort(path, "headers", headerEnd, bytes.size());
  TBmpLayout layout;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t paletteEntry = 4;
  std::int64_t declaredColours = 0;
  if (infoSize == 12) {
    width = Le(bytes, 18, 2);
    height = Le(bytes, 20, 2);
    layout.BitsPerPixel = static_cast<int>(Le(bytes, 24, 2));
    paletteEntry = 3;
  } else {
    width = static_cast<std::int32_t>(Le(bytes, 18, 4));
    height = static_cast<std::int32_t>(Le(bytes, 22, 4));
    layout.BitsPerPixel = static_cast<int>(Le(bytes, 28, 2));
    const std::uint32_t compression = Le(bytes, 30, 4);
    declaredColours = Le(bytes, 46, 4);
    // Bit masks after an info header of 40 or 56 bytes.
    if (compression == 3 && (infoSize == 40 || infoSize == 56)) headerEnd += 12;
    if (static_cast<std::int64_t>(bytes.size()) < headerEnd)
      throw CutShort(path, "headers", headerEnd, bytes.size());
  }
  if (width < 0) throw EPictureFileError(path, "not a BMP file that can be read (a negative width)");
  layout.TopDown = height < 0;
  layout.Width = static_cast<int>(width);
  layout.Height = static_cast<int>(std::min<std::int64_t>(std::abs(height), std::numeric_limits<int>::max()));
  layout.PixelsAt = Le(bytes, 10, 4);
  layout.Stride = (width * layout.BitsPerPixel + 31) / 32 * 4;
  layout.PixelsEnd = layout.PixelsAt;
  if (width > 0 && layout.Height > 0) {
    layout.PixelsEnd += layout.Stride * (layout.Height - 1) + (width * layout.BitsPerPixel + 7) / 8;
  }
  if (layout.BitsPerPixel <= 8) {
    // stb_image reads the palette from the room between the headers and the pixels (taking 24 bytes off
    // for the small header), and knows no colour past it.
    const std::int64_t room =
        infoSize == 12 ? (layout.PixelsAt - 14 - 24) / 3 : (layout.PixelsAt - 14 - infoSize) / paletteEntry;
    const std::int64_t named =
        declaredColours != 0 ? declaredColours : std::int64_t{1} << layout.BitsPerPixel;
    layout.PaletteColours = static_cast<int>(std::clamp<std::int64_t>(std::min(room, named), 0, 256));
  }
  return layout;
}

// Refuses a 1-, 4- or 8-bit BMP of which a pixel names a colour past its palette.
void CheckPaletteIndexes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                         const TBmpLayout& layout) {
  const int bits = layout.BitsPerPixel;
  for (int y = 0; y < layout.Height; ++y) {
    const std::int64_t stored = layout.TopDown ? y : layout.Height - 1 - y;
    const std::uint8_t* row = bytes.data() + layout.PixelsAt + layout.Stride * stored;
    for (int x = 0; x < layout.Width; ++x) {
      const std::int64_t bit = std::int64_t{x} * bits;
      const int index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
      if (index >= layout.PaletteColours) throw IndexOutsidePalette(path, x, y, index, layout.PaletteColours);
    }
  }
}

// The viewer's own file (16 bits, no bit fields, rows bottom-up, pixels at 54) holds the pixel memory of a
// picture as it is: copied straight, it is read far faster than by the general reader, which matters when a
// whole export comes back (the README has the figure). Returns false for any other BMP; the layout has been checked against the file.
bool ReadViewerBmp(const std::vector<std::uint8_t>& bytes, const TBmpLayout& layout, TBitmap15& picture) {
  if (Le(bytes, 10, 4) != 54 || Le(bytes, 14, 4) != 40 || Le(bytes, 26, 2) != 1 ||
      layout.BitsPerPixel != 16 || Le(bytes, 30, 4) != 0 || layout.TopDown || layout.Width == 0 ||
      layout.Height == 0 ||
      bytes.size() - 54 < TBitmap15::StrideFor(layout.Width) * static_cast<std::size_t>(layout.Height)) {
    return false;
  }
  picture = TBitmap15(layout.Width, layout.Height);
  std::memcpy(picture.Bits(), bytes.data() + 54, picture.BitsSize());
  // Bit 15 of a 16-bit pixel is not part of its colour.
  for (int y = 0; y < layout.Height; ++y) {
    Color15* row = picture.Row(y);
    for (int x = 0; x < layout.Width; ++x) row[x] &= 0x7FFF;
  }
  return true;
}

TBitmap15 ReadBmp(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  const TPictureSizeCheck& checkSize) {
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
  const TBmpLayout layout = BmpLayoutOf(path, bytes);
  if (checkSize) checkSize(layout.Width, layout.Height);
  if (layout.Width > kMaxSide || layout.Height > kMaxSide) {
    throw EPictureFileError(path, "the picture is too large");
  }
  // stb_image reads the bytes past the end of a file as zero: a cut file would come back black.
  if (layout.PixelsEnd > size) throw CutShort(path, "pixels", layout.PixelsEnd, bytes.size());
  // Other depths below 16 bits are refused by stb_image.
  if (layout.BitsPerPixel == 1 || layout.BitsPerPixel == 4 || layout.BitsPerPixel == 8) {
    CheckPaletteIndexes(path, bytes, layout);
  }
  TBitmap15 own;
  if (ReadViewerBmp(bytes, layout, own)) return own;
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

TBitmap15 ReadPng(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  const TPictureSizeCheck& checkSize) {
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
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> rgba;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(read.Png)))
    throw EPictureFileError(path, "not a PNG file that can be read (" + failure + ")");
  png_read_info(read.Png, read.Info);
  const png_uint_32 width = png_get_image_width(read.Png, read.Info);
  const png_uint_32 height = png_get_image_height(read.Png, read.Info);
  if (checkSize) checkSize(static_cast<int>(width), static_cast<int>(height));
  // A palette file is read as its indexes, which are checked against the palette: libpng would draw an
  // index past it in black. Every other form becomes 8-bit RGBA. No gamma or colour correction, so
  // exported values come back as they were.
  const bool indexed = png_get_color_type(read.Png, read.Info) == PNG_COLOR_TYPE_PALETTE;
  const std::size_t channels = indexed ? 1 : 4;
  if (indexed) {
    png_set_packing(read.Png);
  } else {
    png_set_expand(read.Png);
    png_set_strip_16(read.Png);
    png_set_gray_to_rgb(read.Png);
    png_set_add_alpha(read.Png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(read.Png);
  png_read_update_info(read.Png, read.Info);
  if (png_get_rowbytes(read.Png, read.Info) != channels * width) png_error(read.Png, "unexpected row size");
  pixels.resize(channels * width * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + channels * width * y;
  png_read_image(read.Png, rows.data());
  if (indexed) {
    png_colorp palette = nullptr;
    int colours = 0;
    png_get_PLTE(read.Png, read.Info, &palette, &colours);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_valid(read.Png, read.Info, PNG_INFO_tRNS))
      png_get_tRNS(read.Png, read.Info, &alpha, &alphas, nullptr);
    rgba.resize(std::size_t{4} * width * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const int index = pixels[i];
      if (index >= colours) {
        throw IndexOutsidePalette(path, static_cast<int>(i % width), static_cast<int>(i / width), index,
                                  colours);
      }
      rgba[4 * i] = palette[index].red;
      rgba[4 * i + 1] = palette[index].green;
      rgba[4 * i + 2] = palette[index].blue;
      rgba[4 * i + 3] = index < alphas ? alpha[index] : 0xFF;
    }
    pixels = std::move(rgba);
  }
  png_read_end(read.Png, nullptr);
  return FromRgba(path, pixels.data(), static_cast<int>(width), static_cast<int>(height));
}

}  // namespace

EPictureFileError::EPictureFileError(const std::string& pathUtf8, const std::string& reason)
    : EFailure(pathUtf8 + ": " + reason), Reason_(reason) {}

TBitmap15 ReadPictureFile(const std::string& path, const TPictureSizeCheck& checkSize) {
  // O_NONBLOCK: a FIFO must not hang the open; only a regular file is read.
  const TFd fd(OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) throw EFileOpenError(path);
  struct stat info;
  if (SysIo().Fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      info.st_size > std::numeric_limits<int>::max())
    throw EPictureFileError(path, "the file can't be read");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  const TIoResult got = ReadAllAt(fd.Get(), bytes.data(), bytes.size(), 0);
  if (got.Error != 0 || got.Done != bytes.size()) throw EPictureFileError(path, "the file can't be read");
  if (bytes.empty()) {
    if (checkSize) checkSize(0, 0);
    return TBitmap15();
  }
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
    return ReadPng(path, bytes, checkSize);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return ReadBmp(path, bytes, checkSize);
  throw EPictureFileError(path, "neither a BMP nor a PNG file");
}

}  // namespace quillmar
