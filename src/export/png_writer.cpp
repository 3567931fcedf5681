#include "export/png_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "export/replacement_file.h"
#include "platform/color_channels.h"

namespace quillmar {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// How the rows are filtered and deflated, chosen by measurement on the sample disc, typical pictures (20 x 16
// cells) and the largest record, against libpng's adaptive filters at zlib's default level (the README's
// benchmark table has the figures). Pictures whose filtered rows take at most kWholeBytes are filtered with
// Sub (each byte less the same channel of the pixel to its left) and deflated whole by libdeflate at level
// 1: four to five times as fast, at up to twice the size. Larger pictures, whose rows would take too much
// memory at once, are deflated as they are made by zlib at level 1, unfiltered: on the largest record six
// times as fast, at 1.7 times the size.
constexpr std::size_t kWholeBytes = 8 << 20;
constexpr int kWholeLevel = 1;
constexpr int kStreamLevel = 1;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterSub = 1;
// The deflated rows are cut into IDAT chunks of at most this size.
constexpr std::size_t kIdatBytes = 256 * 1024;
// Rows streamed to zlib are filtered and handed over in strips of about this many bytes.
constexpr std::size_t kStripBytes = 64 * 1024;

void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// The PNG's bytes as they are made: chunks appended whole, each with its length and check sum.
class TPngBytes {
 public:
  std::vector<std::uint8_t> Bytes;

  // Opens a chunk of type; its data is appended to Bytes, then CloseChunk adds length and check sum.
  void OpenChunk(const char* type) {
    Start_ = Bytes.size();
    Bytes.resize(Start_ + 8);
    std::memcpy(Bytes.data() + Start_ + 4, type, 4);
  }
  void CloseChunk() {
    const std::size_t length = Bytes.size() - Start_ - 8;
    PutBigEndian(Bytes.data() + Start_, static_cast<std::uint32_t>(length));
    const uLong crc = ::crc32_z(::crc32(0, nullptr, 0), Bytes.data() + Start_ + 4, length + 4);
    Bytes.resize(Bytes.size() + 4);
    PutBigEndian(Bytes.data() + Bytes.size() - 4, static_cast<std::uint32_t>(crc));
  }
  std::size_t ChunkLength() const { return Bytes.size() - Start_ - 8; }
  // Appends the deflated rows as IDAT chunks.
  void AppendIdat(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t at = 0; at < count; at += kIdatBytes) {
      OpenChunk("IDAT");
      const std::size_t length = std::min(kIdatBytes, count - at);
      Bytes.insert(Bytes.end(), bytes + at, bytes + at + length);
      CloseChunk();
    }
  }

 private:
  std::size_t Start_ = 0;
};

// The zlib stream of the rows, ended by deflateEnd however the encoding ends.
class TDeflater {
 public:
  TDeflater() {
    if (::deflateInit2(&Stream_, kStreamLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
  }
  ~TDeflater() { ::deflateEnd(&Stream_); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  // Deflates count bytes into out's IDAT chunks (the last one of them left open); finish ends the stream.
  void Deflate(const std::uint8_t* bytes, std::size_t count, bool finish, TPngBytes& out) {
    Stream_.next_in = const_cast<Bytef*>(bytes);
    Stream_.avail_in = static_cast<uInt>(count);
    for (;;) {
      if (out.ChunkLength() == kIdatBytes) {
        out.CloseChunk();
        out.OpenChunk("IDAT");
      }
      const std::size_t room = kIdatBytes - out.ChunkLength();
      const std::size_t at = out.Bytes.size();
      out.Bytes.resize(at + room);
      Stream_.next_out = out.Bytes.data() + at;
      Stream_.avail_out = static_cast<uInt>(room);
      const int result = ::deflate(&Stream_, finish ? Z_FINISH : Z_NO_FLUSH);
      out.Bytes.resize(out.Bytes.size() - Stream_.avail_out);
      if (result == Z_STREAM_END) return;
      if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
      if (!finish && Stream_.avail_in == 0 && Stream_.avail_out > 0) return;
    }
  }

 private:
  z_stream Stream_{};
};

// A pixel's three widened channels as the bytes of a little-endian word, red first: the sum of a part for
// its high byte and a part for its low byte, since green's bits lie in both and its widening adds the
// widenings of the two parts without a carry.
struct TWideningTables {
  std::uint32_t High[256];
  std::uint32_t Low[256];
  constexpr TWideningTables() : High(), Low() {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const unsigned red = byte >> 2 & 0x1F, greenHigh = (byte & 3) << 3;
      High[byte] = WidenChannel(red) | static_cast<std::uint32_t>(WidenChannel(greenHigh)) << 8;
      const unsigned greenLow = byte >> 5, blue = byte & 0x1F;
      Low[byte] = static_cast<std::uint32_t>(WidenChannel(greenLow)) << 8 |
                  static_cast<std::uint32_t>(WidenChannel(blue)) << 16;
    }
  }
};
constexpr TWideningTables kWidening;
static_assert(std::endian::native == std::endian::little, "a pixel's word is stored red byte first");

// The bytes of a less those of b, each byte on its own (modulo 256, no borrow between them).
constexpr std::uint32_t BytewiseDifference(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kHigh = 0x80808080;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// Row r of the picture, widened into RGB bytes behind the filter type byte and filtered with filter (Sub:
// each byte less the same channel of the pixel to its left), into out, which has room for one byte more
// than the row: each pixel is stored as a word whose fourth byte the next pixel overwrites.
void FilterRow(const TBitmap15& picture, int r, std::uint8_t filter, std::uint8_t* out) {
  *out++ = filter;
  const Color15* pixels = picture.Row(r);
  std::uint32_t left = 0;
  for (int x = 0; x < picture.Width(); ++x) {
    const unsigned pixel = pixels[x];
    const std::uint32_t rgb = kWidening.High[pixel >> 8 & 0x7F] + kWidening.Low[pixel & 0xFF];
    const std::uint32_t bytes = filter == kFilterSub ? BytewiseDifference(rgb, left) : rgb;
    left = rgb;
    // Little-endian: red, green, blue, then a byte that the next pixel or the next row overwrites.
    std::memcpy(out + 3 * static_cast<std::size_t>(x), &bytes, 4);
  }
}

struct TFreeCompressor {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// The rows filtered with Sub and deflated in one piece.
void DeflateWhole(const TBitmap15& picture, std::size_t rowBytes, TPngBytes& png) {
  // A compressor holds some hundred KiB of tables: each thread keeps its own for the pictures it writes.
  thread_local std::unique_ptr<libdeflate_compressor, TFreeCompressor> compressor;
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(kWholeLevel));
  if (!compressor) throw std::bad_alloc();
  // Rows are filled in order, each one's spare byte overwritten by the next row's filter type.
  std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(picture.Height()) + 1);
  for (int r = 0; r < picture.Height(); ++r) FilterRow(picture, r, kFilterSub, rows.data() + rowBytes * r);
  std::vector<std::uint8_t> deflated(libdeflate_zlib_compress_bound(compressor.get(), rows.size() - 1));
  const std::size_t length = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size() - 1,
                                                      deflated.data(), deflated.size());
  if (length == 0) throw std::bad_alloc();  // the bound always holds the stream
  png.AppendIdat(deflated.data(), length);
}

// The rows unfiltered and deflated a strip at a time, as they are made.
void DeflateStreamed(const TBitmap15& picture, std::size_t rowBytes, TPngBytes& png) {
  const int stripRows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
  std::vector<std::uint8_t> strip(rowBytes * static_cast<std::size_t>(std::min(stripRows, picture.Height())) +
                                  1);
  TDeflater deflater;
  png.OpenChunk("IDAT");
  for (int first = 0; first < picture.Height(); first += stripRows) {
    const int rows = std::min(stripRows, picture.Height() - first);
    for (int r = 0; r < rows; ++r) FilterRow(picture, first + r, kFilterNone, strip.data() + rowBytes * r);
    deflater.Deflate(strip.data(), rowBytes * static_cast<std::size_t>(rows),
                     first + rows == picture.Height(), png);
  }
  png.CloseChunk();
}

std::vector<std::uint8_t> EncodePng(const TBitmap15& picture) {
  TPngBytes png;
  png.Bytes.assign(std::begin(kSignature), std::end(kSignature));
  png.OpenChunk("IHDR");
  std::array<std::uint8_t, 13> header{};
  PutBigEndian(header.data(), static_cast<std::uint32_t>(picture.Width()));
  PutBigEndian(header.data() + 4, static_cast<std::uint32_t>(picture.Height()));
  header[8] = 8;  // bits per channel
  header[9] = 2;  // RGB; compression, filter method and interlacing 0
  png.Bytes.insert(png.Bytes.end(), header.begin(), header.end());
  png.CloseChunk();
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(picture.Width());
  if (rowBytes * static_cast<std::size_t>(picture.Height()) <= kWholeBytes) {
    DeflateWhole(picture, rowBytes, png);
  } else {
    DeflateStreamed(picture, rowBytes, png);
  }
  png.OpenChunk("IEND");
  png.CloseChunk();
  return std::move(png.Bytes);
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

void WritePngFile(const TBitmap15& picture, TReplacementFile& file) {
  if (picture.Empty()) throw EEmptyPngError(file.DisplayPath());
  const std::vector<std::uint8_t> bytes = EncodePng(picture);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

std::vector<std::uint8_t> PngFileBytes(const TBitmap15& picture) {
  return EncodePng(picture);
}

}  // namespace quillmar
