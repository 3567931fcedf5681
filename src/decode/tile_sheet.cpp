#include "decode/tile_sheet.h"

#include <bit>
#include <cstring>

#include "platform/byte_shuffle.h"

#ifdef QUILLMAR_X86_BYTE_SHUFFLE
#include <immintrin.h>
#endif

namespace quillmar {

namespace {

static_assert(std::endian::native == std::endian::little, "bytes and pixels are taken lowest first");

// Eight bytes are read and four pixels written at a time rather than one by one: a sanitizer's build
// checks every memory access, and the sheet is most of a record's pixels.
void DecodeTilePortable(const std::uint8_t* rows, std::ptrdiff_t rowBytes, const Color15* palette,
                        Color15* out, std::ptrdiff_t outStride) {
  for (int line = 0; line < kTileSize; ++line, rows += rowBytes, out += outStride) {
    std::uint64_t bytes;
    std::memcpy(&bytes, rows, sizeof bytes);
    Color15* quadOut = out;
    for (int quad = 0; quad < kTileSize / 4; ++quad, bytes >>= 16, quadOut += 4) {
      const std::uint64_t four = std::uint64_t{palette[bytes & 0x0F]} |
                                 std::uint64_t{palette[(bytes >> 4) & 0x0F]} << 16 |
                                 std::uint64_t{palette[(bytes >> 8) & 0x0F]} << 32 |
                                 std::uint64_t{palette[(bytes >> 12) & 0x0F]} << 48;
      std::memcpy(quadOut, &four, sizeof four);
    }
  }
}

#ifdef QUILLMAR_X86_BYTE_SHUFFLE
// The palette split into its pixels' low and high bytes, two tables of 16 that a byte shuffle looks the
// nibbles of a whole tile row up in, 16 pixels at once.
__attribute__((target("ssse3"))) void DecodeTileSsse3(const std::uint8_t* rows, std::ptrdiff_t rowBytes,
                                                      const Color15* palette, Color15* out,
                                                      std::ptrdiff_t outStride) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette + 8));
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  // A pixel's bit 15 is zero, so no byte saturates in the packing.
  const __m128i lows = _mm_packus_epi16(_mm_and_si128(first, lowByte), _mm_and_si128(second, lowByte));
  const __m128i highs = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  for (int line = 0; line < kTileSize; ++line, rows += rowBytes, out += outStride) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows));
    // Low nibble, high nibble, byte after byte: the indexes in the order of the pixels.
    const __m128i indexes =
        _mm_unpacklo_epi8(_mm_and_si128(bytes, nibble), _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(lows, indexes);
    const __m128i high = _mm_shuffle_epi8(highs, indexes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(low, high));
  }
}
#endif

}  // namespace

void TPaletteStore::Convert(int tileCount) {
  tileCount = std::clamp(tileCount, 0, kPalettes - 1);
  for (int p = 0; p < tileCount; ++p) {
    for (int i = 0; i < kPaletteColors; ++i) {
      const std::uint8_t* word = Raw_ + p * kPaletteBytes + 2 * i;
      Colors_[p][i] = ToColor15(static_cast<RecordColor>(word[0] | (word[1] << 8)));
    }
  }
}

TTileDecoder TileDecoder() {
  static const TTileDecoder decoder = TileDecoders().back();
  return decoder;
}

std::vector<TTileDecoder> TileDecoders() {
  std::vector<TTileDecoder> decoders{&DecodeTilePortable};
#ifdef QUILLMAR_X86_BYTE_SHUFFLE
  if (RunsByteShuffle()) decoders.push_back(&DecodeTileSsse3);
#endif
  return decoders;
}

void DecodeSheetBand(const std::uint8_t* bandBytes, int band, const TPaletteStore& palettes,
                     TBitmap15& sheet) {
  const TTileDecoder decode = TileDecoder();
  // Rows lie bottom-up: the row below is one stride lower in memory.
  const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(sheet.Stride() / sizeof(Color15));
  Color15* top = sheet.Row(kTileSize * band);
  for (int column = 0; column < kTilesPerBand; ++column) {
    decode(bandBytes + column * (kTileSize / 2), kSheetRowBytes,
           palettes.Palette(band * kTilesPerBand + column), top + column * kTileSize, down);
  }
}

}  // namespace quillmar
