#include "export/png_writer.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "export/replacement_file.h"
#include "platform/byte_shuffle.h"
#include "platform/color_channels.h"

#ifdef QUILLMAR_X86_BYTE_SHUFFLE
#include <immintrin.h>
#endif

namespace quillmar {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// How the rows are filtered and deflated, chosen by measurement on the sample disc, typical pictures (20 x 16
// cells) and the largest record, against libpng's adaptive filters at zlib's default level (the README's
// benchmark table has the figures). Pictures whose filtered rows take at most kWholeBytes are filtered with
// Sub (each byte less the same channel of the pixel to its left) and deflated whole by ISA-L at level 1: far
// faster for somewhat larger files, and five to seven times as fast as libdeflate's level 1 for files of
// about the same size. Larger pictures, whose rows would take too much memory at once, are deflated as they
// are made by zlib at level 1, unfiltered.
constexpr std::size_t kWholeBytes = 8 << 20;
constexpr std::uint32_t kWholeLevel = 1;
// Small pictures made to be looked at (the gallery's thumbnails) take ISA-L's level 0, faster again for a
// fifth more bytes, which needs no tables of its own.
constexpr std::uint32_t kToViewLevel = 0;
constexpr int kStreamLevel = 1;
constexpr std::uint8_t kFilterNone = 0;
constexpr std::uint8_t kFilterSub = 1;
// The deflated rows are cut into IDAT chunks of at most this size.
constexpr std::size_t kIdatBytes = 256 * 1024;
// Rows streamed to zlib are filtered and handed over in strips of about this many bytes.
constexpr std::size_t kStripBytes = 64 * 1024;
// A changed row is compared with the one this many rows above it, whose bytes it takes where their pixels
// are the same: the hatch of a marked picture repeats every four rows.
constexpr int kRepeatRows = 4;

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

// A pixel's widened channels as the word of TWideningTables.
inline std::uint32_t WidenedRgb(unsigned pixel) {
  return kWidening.High[pixel >> 8 & 0x7F] + kWidening.Low[pixel & 0xFF];
}

// The bytes of a less those of b, each byte on its own (modulo 256, no borrow between them).
constexpr std::uint32_t BytewiseDifference(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kHigh = 0x80808080;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

#ifdef QUILLMAR_X86_BYTE_SHUFFLE
// The byte shuffle that takes bytes [from, from + 16) of eight pixels' 24 RGB bytes from their packed
// channels: byte k of 24 is channel k mod 3 of pixel k div 3, red i at i and green i at 8 + i of the packed
// red and green (blue false), or blue i at i of the packed blue (blue true); the other lanes are zero.
__m128i InterleaveMask(int from, bool blue) {
  alignas(16) std::uint8_t bytes[16];
  for (int k = 0; k < 16; ++k) {
    const int i = (from + k) / 3, channel = (from + k) % 3;
    bytes[k] = blue ? (channel == 2 ? i : 0x80) : (channel == 0 ? i : channel == 1 ? 8 + i : 0x80);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The whole eights of width pixels widened (and filtered with Sub where sub is set, left being the pixel
// before the first) into their RGB bytes at out, 24 bytes for every eight, as FilterRow's loop makes them;
// returns the pixels done. Each channel is widened in its own vector (WidenChannel's rule, eight at a time),
// Sub takes the vector shifted by a pixel, and a byte shuffle of the three interleaves them.
__attribute__((target("ssse3"))) int FilterEightsSsse3(const Color15* pixels, int width, bool sub,
                                                       Color15 left, std::uint8_t* out) {
  const __m128i redGreenFirst = InterleaveMask(0, false), blueFirst = InterleaveMask(0, true);
  const __m128i redGreenLast = InterleaveMask(16, false), blueLast = InterleaveMask(16, true);
  const __m128i five = _mm_set1_epi16(0x1F), byte = _mm_set1_epi16(0xFF);
  const auto widen = [five](__m128i channel) {
    channel = _mm_and_si128(channel, five);
    return _mm_or_si128(_mm_slli_epi16(channel, 3), _mm_srli_epi16(channel, 2));
  };
  const __m128i leftPixel = _mm_set1_epi16(static_cast<short>(left));
  __m128i leftRed = widen(_mm_srli_epi16(leftPixel, 10)), leftGreen = widen(_mm_srli_epi16(leftPixel, 5)),
          leftBlue = widen(leftPixel);
  int x = 0;
  for (; x + 8 <= width; x += 8, out += 24) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
    const __m128i red = widen(_mm_srli_epi16(eight, 10));
    const __m128i green = widen(_mm_srli_epi16(eight, 5));
    const __m128i blue = widen(eight);
    __m128i r = red, g = green, b = blue;
    if (sub) {
      // Each pixel less the one to its left: the last of the eight before comes in at the front.
      r = _mm_and_si128(_mm_sub_epi16(red, _mm_alignr_epi8(red, leftRed, 14)), byte);
      g = _mm_and_si128(_mm_sub_epi16(green, _mm_alignr_epi8(green, leftGreen, 14)), byte);
      b = _mm_and_si128(_mm_sub_epi16(blue, _mm_alignr_epi8(blue, leftBlue, 14)), byte);
      leftRed = red, leftGreen = green, leftBlue = blue;
    }
    const __m128i redGreen = _mm_packus_epi16(r, g);
    const __m128i blues = _mm_packus_epi16(b, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(redGreen, redGreenFirst),
                                                                   _mm_shuffle_epi8(blues, blueFirst)));
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(out + 16),
        _mm_or_si128(_mm_shuffle_epi8(redGreen, redGreenLast), _mm_shuffle_epi8(blues, blueLast)));
  }
  return x;
}

// Sixteen 5-bit channels (in the low bits of each word) widened to 8 bits.
__attribute__((target("avx2"))) inline __m256i WidenSixteen(__m256i channel) {
  channel = _mm256_and_si256(channel, _mm256_set1_epi16(0x1F));
  return _mm256_or_si256(_mm256_slli_epi16(channel, 3), _mm256_srli_epi16(channel, 2));
}

// Sixteen widened channels, each less the one to its left, the first's left being the last of before: the
// previous vector's upper half beside this one's lower half (permute 0x21) gives each half the channel
// before it at its end.
__attribute__((target("avx2"))) inline __m256i SubtractLeftOfSixteen(__m256i channel, __m256i before) {
  const __m256i shifted = _mm256_alignr_epi8(channel, _mm256_permute2x128_si256(before, channel, 0x21), 14);
  return _mm256_and_si256(_mm256_sub_epi16(channel, shifted), _mm256_set1_epi16(0xFF));
}

// FilterEightsSsse3's work on whole sixteens, eight pixels in each half of a vector: each half makes its
// eight's 24 bytes as FilterEightsSsse3 does, and Sub brings the pixel before each half in across them.
__attribute__((target("avx2"))) int FilterSixteensAvx2(const Color15* pixels, int width, bool sub,
                                                       Color15 left, std::uint8_t* out) {
  const __m256i redGreenFirst = _mm256_broadcastsi128_si256(InterleaveMask(0, false));
  const __m256i blueFirst = _mm256_broadcastsi128_si256(InterleaveMask(0, true));
  const __m256i redGreenLast = _mm256_broadcastsi128_si256(InterleaveMask(16, false));
  const __m256i blueLast = _mm256_broadcastsi128_si256(InterleaveMask(16, true));
  const __m256i leftPixel = _mm256_set1_epi16(static_cast<short>(left));
  __m256i leftRed = WidenSixteen(_mm256_srli_epi16(leftPixel, 10));
  __m256i leftGreen = WidenSixteen(_mm256_srli_epi16(leftPixel, 5)), leftBlue = WidenSixteen(leftPixel);
  int x = 0;
  for (; x + 16 <= width; x += 16, out += 48) {
    const __m256i sixteen = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
    const __m256i red = WidenSixteen(_mm256_srli_epi16(sixteen, 10));
    const __m256i green = WidenSixteen(_mm256_srli_epi16(sixteen, 5));
    const __m256i blue = WidenSixteen(sixteen);
    __m256i r = red, g = green, b = blue;
    if (sub) {
      r = SubtractLeftOfSixteen(red, leftRed);
      g = SubtractLeftOfSixteen(green, leftGreen);
      b = SubtractLeftOfSixteen(blue, leftBlue);
      leftRed = red, leftGreen = green, leftBlue = blue;
    }
    const __m256i redGreen = _mm256_packus_epi16(r, g);
    const __m256i blues = _mm256_packus_epi16(b, b);
    const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(redGreen, redGreenFirst),
                                          _mm256_shuffle_epi8(blues, blueFirst));
    const __m256i last = _mm256_or_si256(_mm256_shuffle_epi8(redGreen, redGreenLast),
                                         _mm256_shuffle_epi8(blues, blueLast));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(last));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(first, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(last, 1));
  }
  return x;
}
#endif

// The pixels of a row that a vector loop widens, whole eights of them where the processor has one; left is
// the pixel before the first (black, whose bytes are 0, for a row's first pixel).
int FilterEights(const Color15* pixels, int width, bool sub, Color15 left, std::uint8_t* out) {
#ifdef QUILLMAR_X86_BYTE_SHUFFLE
  if (RunsWideByteShuffle()) {
    const int done = FilterSixteensAvx2(pixels, width, sub, left, out);
    return done + FilterEightsSsse3(pixels + done, width - done, sub, done > 0 ? pixels[done - 1] : left,
                                    out + 3 * static_cast<std::size_t>(done));
  }
  if (RunsByteShuffle()) return FilterEightsSsse3(pixels, width, sub, left, out);
#endif
  (void)pixels, (void)width, (void)sub, (void)left, (void)out;
  return 0;
}

// Row r of the picture, widened into RGB bytes behind the filter type byte and filtered with filter (Sub:
// each byte less the same channel of the pixel to its left), into out, which has room for one byte more
// than the row: each pixel is stored as a word whose fourth byte the next pixel overwrites.
void FilterRow(const TBitmap15& picture, int r, std::uint8_t filter, std::uint8_t* out) {
  *out++ = filter;
  const Color15* pixels = picture.Row(r);
  int x = FilterEights(pixels, picture.Width(), filter == kFilterSub, Color15{0}, out);
  std::uint32_t left = x > 0 ? WidenedRgb(pixels[x - 1]) : 0;
  for (; x < picture.Width(); ++x) {
    const std::uint32_t rgb = WidenedRgb(pixels[x]);
    const std::uint32_t bytes = filter == kFilterSub ? BytewiseDifference(rgb, left) : rgb;
    left = rgb;
    // Little-endian: red, green, blue, then a byte that the next pixel or the next row overwrites.
    std::memcpy(out + 3 * static_cast<std::size_t>(x), &bytes, 4);
  }
}

// Pixels [first, end) of row r, widened and filtered with Sub like FilterRow's, into the row's bytes at out
// (its filter type byte first); the bytes of the pixels around them are left as they are.
void FilterSpan(const TBitmap15& picture, int r, int first, int end, std::uint8_t* out) {
  const Color15* pixels = picture.Row(r);
  const auto widened = [pixels](int x) { return WidenedRgb(pixels[x]); };
  // The whole eights first, which write their 24 bytes each and none past them.
  if (first < end) {
    first +=
        FilterEights(pixels + first, end - first, /*sub=*/true, first > 0 ? pixels[first - 1] : Color15{0},
                     out + 1 + 3 * static_cast<std::size_t>(first));
  }
  std::uint32_t left = first > 0 ? widened(first - 1) : 0;
  const auto filtered = [&left, &widened](int x) {
    const std::uint32_t rgb = widened(x);
    const std::uint32_t bytes = BytewiseDifference(rgb, left);
    left = rgb;
    return bytes;
  };
  // As in FilterRow, a word whose fourth byte the next pixel overwrites; the last pixel's is not written.
  for (int x = first; x + 1 < end; ++x) {
    const std::uint32_t bytes = filtered(x);
    std::memcpy(out + 1 + 3 * static_cast<std::size_t>(x), &bytes, 4);
  }
  if (first < end) {
    const std::uint32_t bytes = filtered(end - 1);
    std::memcpy(out + 1 + 3 * static_cast<std::size_t>(end - 1), &bytes, 3);
  }
}

// True when the count bytes at a and b are the same: a few dozen compared in words, in place, where a call of
// memcmp would cost as much as the comparison.
bool SameBytes(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  std::size_t at = 0;
  for (; at + 8 <= count; at += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, x + at, 8);
    std::memcpy(&v, y + at, 8);
    if (u != v) return false;
  }
  for (; at < count; ++at) {
    if (x[at] != y[at]) return false;
  }
  return true;
}

// True when the rows of a picture of rowBytes x height are deflated whole.
bool DeflatedWhole(std::size_t rowBytes, int height) {
  return rowBytes * static_cast<std::size_t>(height) <= kWholeBytes;
}

// The rows of the picture, filtered with Sub, into rows (with a spare byte at the end).
void FilterWhole(const TBitmap15& picture, std::size_t rowBytes, std::vector<std::uint8_t>& rows) {
  rows.resize(rowBytes * static_cast<std::size_t>(picture.Height()) + 1);
  // Rows are filled in order, each one's spare byte overwritten by the next row's filter type.
  for (int r = 0; r < picture.Height(); ++r) FilterRow(picture, r, kFilterSub, rows.data() + rowBytes * r);
}

// The filtered rows (their spare byte aside) deflated in one piece by ISA-L at level (kWholeLevel or
// kToViewLevel).
void DeflateRows(const std::vector<std::uint8_t>& rows, TPngBytes& png, std::uint32_t level = kWholeLevel) {
  // Level 1's hash table and its matches, some hundred KiB: each thread keeps its own.
  thread_local std::vector<std::uint8_t> levelTables;
  if (level == 1) levelTables.resize(ISAL_DEF_LVL1_DEFAULT);
  const std::size_t count = rows.size() - 1;
  // Stored blocks, the most that the stream can take, add a few bytes to every 64 KiB of rows. Kept from one
  // picture to the next, so that it is not cleared each time.
  thread_local std::vector<std::uint8_t> deflated;
  deflated.resize(std::max(deflated.size(), count + count / 1024 + 1024));
  isal_zstream stream;
  isal_deflate_stateless_init(&stream);
  stream.level = level;
  if (level == 1) {
    stream.level_buf = levelTables.data();
    stream.level_buf_size = static_cast<std::uint32_t>(levelTables.size());
  }
  stream.gzip_flag = IGZIP_ZLIB;
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = const_cast<std::uint8_t*>(rows.data());
  stream.avail_in = static_cast<std::uint32_t>(count);
  stream.next_out = deflated.data();
  stream.avail_out = static_cast<std::uint32_t>(deflated.size());
  if (isal_deflate_stateless(&stream) == COMP_OK) {
    png.AppendIdat(deflated.data(), stream.total_out);
    return;
  }
  // The room always holds the stream; should ISA-L still refuse, zlib deflates the rows.
  TDeflater deflater;
  png.OpenChunk("IDAT");
  deflater.Deflate(rows.data(), count, true, png);
  png.CloseChunk();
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

// The PNG's bytes up to its image data.
TPngBytes PngHeader(const TBitmap15& picture) {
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
  return png;
}

std::vector<std::uint8_t> PngEnd(TPngBytes& png) {
  png.OpenChunk("IEND");
  png.CloseChunk();
  return std::move(png.Bytes);
}

std::size_t RowBytes(const TBitmap15& picture) {
  return 1 + 3 * static_cast<std::size_t>(picture.Width());
}

std::vector<std::uint8_t> EncodePng(const TBitmap15& picture) {
  TPngBytes png = PngHeader(picture);
  const std::size_t rowBytes = RowBytes(picture);
  if (DeflatedWhole(rowBytes, picture.Height())) {
    std::vector<std::uint8_t> rows;
    FilterWhole(picture, rowBytes, rows);
    DeflateRows(rows, png);
  } else {
    DeflateStreamed(picture, rowBytes, png);
  }
  return PngEnd(png);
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

std::vector<std::uint8_t> PngFileBytesToView(const TBitmap15& picture) {
  const std::size_t rowBytes = RowBytes(picture);
  if (!DeflatedWhole(rowBytes, picture.Height())) return EncodePng(picture);
  TPngBytes png = PngHeader(picture);
  thread_local std::vector<std::uint8_t> rows;
  FilterWhole(picture, rowBytes, rows);
  DeflateRows(rows, png, kToViewLevel);
  return PngEnd(png);
}

TPngRows::TPngRows() = default;
TPngRows::~TPngRows() = default;

std::vector<std::uint8_t> PngFileBytes(const TBitmap15& picture, TPngRows& rows) {
  const std::size_t rowBytes = RowBytes(picture);
  rows.Width_ = rows.Height_ = 0;
  if (!DeflatedWhole(rowBytes, picture.Height())) return EncodePng(picture);
  TPngBytes png = PngHeader(picture);
  FilterWhole(picture, rowBytes, rows.Rows_);
  rows.Width_ = picture.Width();
  rows.Height_ = picture.Height();
  DeflateRows(rows.Rows_, png);
  return PngEnd(png);
}

std::vector<std::uint8_t> PngFileBytesChanged(const TBitmap15& changed,
                                              const std::vector<TPixelRect>& changes, TPngRows& rows) {
  if (!rows.Holds(changed.Width(), changed.Height()) || changed.Empty()) {
    return PngFileBytes(changed, rows);
  }
  const std::size_t rowBytes = RowBytes(changed);
  for (const TPixelRect& rect : changes) {
    const int left = std::max(rect.Left, 0);
    // Sub makes each pixel's bytes depend on the pixel to its left: the one past a change is filtered again.
    const int right = std::min(rect.Right, changed.Width() - 1) + 1;
    if (left >= right) continue;
    // A span's bytes follow from its pixels and the one to their left alone: where those equal the ones
    // kRepeatRows rows above, filtered in this pass, their bytes are copied (a hatch repeats that often).
    const int firstRead = std::max(left - 1, 0);
    const std::size_t readBytes = sizeof(Color15) * static_cast<std::size_t>(right - firstRead);
    const std::size_t spanBytes = 3 * static_cast<std::size_t>(right - left);
    const int top = std::max(rect.Top, 0);
    for (int r = top; r < std::min(rect.Bottom, changed.Height()); ++r) {
      std::uint8_t* row = rows.Rows_.data() + rowBytes * r;
      if (r - kRepeatRows >= top &&
          SameBytes(changed.Row(r) + firstRead, changed.Row(r - kRepeatRows) + firstRead, readBytes)) {
        const std::size_t at = 1 + 3 * static_cast<std::size_t>(left);
        std::memcpy(row + at, row - kRepeatRows * rowBytes + at, spanBytes);
      } else {
        FilterSpan(changed, r, left, right, row);
      }
    }
  }
  TPngBytes png = PngHeader(changed);
  DeflateRows(rows.Rows_, png);
  return PngEnd(png);
}

}  // namespace quillmar
