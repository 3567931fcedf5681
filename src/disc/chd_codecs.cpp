/*
 * Turns one coded CHD hunk back into frames of 2352 sector bytes followed by 96 subchannel bytes.
 * The whole-hunk codecs write straight into the caller's hunk; the CD codecs first fill a scratch
 * buffer with all sector bytes and then all subchannel bytes, which a last loop interleaves.
 * Wrappers around zlib, liblzma and libFLAC do the decoding and answer false for input they can't
 * decode. They are made on first use and started afresh for each hunk, so one decoder serves one
 * call at a time.
 */
#include "disc/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "disc/cd_sector_ecc.h"

namespace quillmar {

namespace {

constexpr std::size_t kFrameBytes = 2448;
constexpr std::size_t kSectorBytes = 2352;
constexpr std::size_t kSubchannelBytes = 96;
// The 12 bytes that open a raw data sector. GenerateSectorEcc works from byte 12 on and doesn't
// write them, so Decode puts them back itself.
constexpr std::array<std::uint8_t, 12> kSync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Raw deflate (no zlib header), the whole of count bytes giving exactly outCount.
class TInflater {
 public:
  TInflater() {
    // Negative window bits select raw deflate, and the largest window accepts a stream made with
    // any smaller one.
    if (inflateInit2(&Stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~TInflater() { inflateEnd(&Stream_); }
  // A copy would share the library's internal state with its source, and both destructors would
  // release it. The same holds for the two wrappers below.
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  bool Inflate(const std::uint8_t* in, std::size_t count, std::uint8_t* out, std::size_t outCount) {
    if (inflateReset(&Stream_) != Z_OK) return false;
    Stream_.next_in = const_cast<Bytef*>(in);
    Stream_.avail_in = static_cast<uInt>(count);
    Stream_.next_out = out;
    Stream_.avail_out = static_cast<uInt>(outCount);
    const int result = inflate(&Stream_, Z_FINISH);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_STREAM_END alone would accept a stream that ends early, so the total, which inflateReset
    // set to zero, must match too. A stream with more than outCount bytes runs out of room and
    // never reaches its end.
    return result == Z_STREAM_END && Stream_.total_out == outCount;
  }

 private:
  z_stream Stream_{};
};

// Raw LZMA as the CHD codecs store it: no header and no end marker, with the properties of the coder's
// level 9 (lc 3, lp 0, pb 2) and a dictionary of at most the hunk's size.
class TLzmaDecoder {
 public:
  // A match can't reach back further than the hunk's start, so the hunk's size is dictionary
  // enough. 4096 is the least liblzma takes: a hunk of one frame (2448 bytes) gets 4096, one of 8
  // frames gets 19584.
  explicit TLzmaDecoder(std::uint32_t hunkBytes)
      : DictionaryBytes_(std::max<std::uint32_t>(hunkBytes, 4096)) {}
  ~TLzmaDecoder() { lzma_end(&Stream_); }
  TLzmaDecoder(const TLzmaDecoder&) = delete;
  TLzmaDecoder& operator=(const TLzmaDecoder&) = delete;

  bool Decode(const std::uint8_t* in, std::size_t count, std::uint8_t* out, std::size_t outCount) {
    lzma_options_lzma options{};
    options.dict_size = DictionaryBytes_;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // With no end marker in the data, the decoder learns from this size where to stop; without it
    // LZMA_STREAM_END would not come.
    options.ext_size_low = static_cast<std::uint32_t>(outCount);
    options.ext_size_high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(outCount) >> 32);
    const std::array<lzma_filter, 2> filters = {lzma_filter{LZMA_FILTER_LZMA1EXT, &options},
                                                lzma_filter{LZMA_VLI_UNKNOWN, nullptr}};
    // Initialising a stream that was used before is allowed and reuses its memory, so lzma_end is
    // left to the destructor.
    const lzma_ret init = lzma_raw_decoder(&Stream_, filters.data());
    if (init == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (init != LZMA_OK) return false;
    Stream_.next_in = in;
    Stream_.avail_in = count;
    Stream_.next_out = out;
    Stream_.avail_out = outCount;
    const lzma_ret result = lzma_code(&Stream_, LZMA_FINISH);
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    return result == LZMA_STREAM_END && Stream_.avail_out == 0;
  }

 private:
  std::uint32_t DictionaryBytes_;
  lzma_stream Stream_ = LZMA_STREAM_INIT;
};

// FLAC frames of 16-bit stereo at 44.1 kHz without the stream's header, whose samples are the sector
// bytes taken as big-endian words; the subchannel's deflate follows the last frame.
class TFlacDecoder {
 public:
  TFlacDecoder() : Decoder_(FLAC__stream_decoder_new()) {
    if (Decoder_ == nullptr) throw std::bad_alloc();
  }
  ~TFlacDecoder() { FLAC__stream_decoder_delete(Decoder_); }
  TFlacDecoder(const TFlacDecoder&) = delete;
  TFlacDecoder& operator=(const TFlacDecoder&) = delete;

  // Decodes outCount bytes of samples; consumed is where the FLAC frames end in the coded bytes.
  bool Decode(const std::uint8_t* in, std::size_t count, std::uint8_t* out, std::size_t outCount,
              std::size_t& consumed) {
    const std::uint32_t blockSamples = BlockSamples(outCount);
    // The stream's header that the codec leaves out: one last STREAMINFO block with the block size.
    Header_ = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
    // 4 bytes of mark, 4 of block header and the 34 (0x22) of STREAMINFO. The assignment above
    // cuts the vector back to 8 bytes, so this zeroes the rest for every hunk; zero frame sizes,
    // sample count and MD5 mean unknown.
    Header_.resize(42, 0);
    // The smallest and the largest block size, big-endian and equal: 2352 samples are stored as 09
    // 30 09 30.
    Header_[8] = Header_[10] = static_cast<std::uint8_t>(blockSamples >> 8);
    Header_[9] = Header_[11] = static_cast<std::uint8_t>(blockSamples);
    Header_[18] = 0x0A;  // 44100 Hz in 20 bits, 2 channels, 16 bits a sample
    Header_[19] = 0xC4;
    // The rate 0x0AC44 ends in this byte's high four bits. Then come the channels less one (001)
    // and the bits less one (01111), which gives 0100 0010 1111 0000.
    Header_[20] = 0x42;
    Header_[21] = 0xF0;
    In_ = in;
    InCount_ = count;
    Fed_ = 0;
    Out_ = out;
    OutCount_ = outCount;
    Filled_ = 0;
    Failed_ = false;
    // The tell callback is required for the decode position asked for below.
    if (FLAC__stream_decoder_init_stream(Decoder_, &ReadCallback, nullptr, &TellCallback, nullptr,
                                         &EofCallback, &WriteCallback, nullptr, &ErrorCallback,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      return false;
    }
    bool ok = true;
    // Each call handles one metadata block or one audio frame, so the first passes add no samples.
    // The loop stops as soon as the output is full, since the bytes after the last frame are
    // deflate and would be a FLAC error.
    while (ok && Filled_ < OutCount_) {
      if (!FLAC__stream_decoder_process_single(Decoder_) || Failed_ ||
          FLAC__stream_decoder_get_state(Decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        ok = false;
      }
    }
    FLAC__uint64 position = 0;
    // The position counts the made-up header too: 5042 means that the frames end after 5000 coded
    // bytes. It must be asked for before finish resets the decoder.
    if (ok && (!FLAC__stream_decoder_get_decode_position(Decoder_, &position) || position < Header_.size() ||
               position - Header_.size() > count)) {
      ok = false;
    }
    // Runs after a failed decode as well, because init_stream refuses a decoder that was not
    // finished.
    FLAC__stream_decoder_finish(Decoder_);
    consumed = ok ? static_cast<std::size_t>(position - Header_.size()) : 0;
    return ok && Filled_ == OutCount_;
  }

 private:
  // The coder's block: a quarter of the bytes in samples, halved until no larger than a sector's.
  static std::uint32_t BlockSamples(std::size_t bytes) {
    // Four bytes make one stereo sample. 8 frames hold 18816 sector bytes, so 4704 samples, halved
    // once to 2352. The result always fits the header's 16-bit fields.
    std::size_t samples = bytes / 4;
    while (samples > kSectorBytes) samples /= 2;
    return static_cast<std::uint32_t>(samples);
  }

  // Presents Header_ and the coded bytes as one stream, with Fed_ as the offset in it. A request
  // may cross the seam: with 5000 coded bytes, a first request for 8192 gets 42 and then 5000.
  static FLAC__StreamDecoderReadStatus ReadCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                    size_t* bytes, void* data) {
    auto& self = *static_cast<TFlacDecoder*>(data);
    std::size_t given = 0;
    while (given < *bytes && self.Fed_ < self.Header_.size() + self.InCount_) {
      const std::size_t at = self.Fed_;
      if (at < self.Header_.size()) {
        const std::size_t part = std::min(*bytes - given, self.Header_.size() - at);
        std::memcpy(buffer + given, self.Header_.data() + at, part);
        given += part;
        self.Fed_ += part;
      } else {
        const std::size_t from = at - self.Header_.size();
        const std::size_t part = std::min(*bytes - given, self.InCount_ - from);
        std::memcpy(buffer + given, self.In_ + from, part);
        given += part;
        self.Fed_ += part;
      }
    }
    *bytes = given;
    return given == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  // Fed_ runs ahead of the decoding, as the library buffers its input; it subtracts what it has
  // not used yet when it works out the decode position.
  static FLAC__StreamDecoderTellStatus TellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                    void* data) {
    *offset = static_cast<TFlacDecoder*>(data)->Fed_;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  static FLAC__bool EofCallback(const FLAC__StreamDecoder*, void* data) {
    auto& self = *static_cast<TFlacDecoder*>(data);
    return self.Fed_ >= self.Header_.size() + self.InCount_;
  }

  static FLAC__StreamDecoderWriteStatus WriteCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const channels[], void* data) {
    auto& self = *static_cast<TFlacDecoder*>(data);
    const std::size_t samples = frame->header.blocksize;
    // Frames carry their own format, which may differ from the made-up header. Filled_ never
    // exceeds OutCount_, so the subtraction can't wrap.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        samples * 4 > self.OutCount_ - self.Filled_) {
      self.Failed_ = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::uint8_t* out = self.Out_ + self.Filled_;
    for (std::size_t i = 0; i < samples; ++i) {
      for (int channel = 0; channel < 2; ++channel) {
        // Keeps the low 16 bits of the signed sample: -2 becomes 0xFFFE, written as FF FE.
        const auto word = static_cast<std::uint16_t>(channels[channel][i]);
        *out++ = static_cast<std::uint8_t>(word >> 8);
        *out++ = static_cast<std::uint8_t>(word);
      }
    }
    self.Filled_ += samples * 4;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  // After an error libFLAC would search for the next frame and go on, leaving a gap in the
  // samples; the flag makes Decode give up instead.
  static void ErrorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
    static_cast<TFlacDecoder*>(data)->Failed_ = true;
  }

  FLAC__StreamDecoder* Decoder_;
  std::vector<std::uint8_t> Header_;
  const std::uint8_t* In_ = nullptr;
  std::size_t InCount_ = 0;
  std::size_t Fed_ = 0;
  std::uint8_t* Out_ = nullptr;
  std::size_t OutCount_ = 0;
  std::size_t Filled_ = 0;
  bool Failed_ = false;
};

}  // namespace

TChdCodec ChdCodecOf(std::uint32_t tag) {
  if (tag == ChdTag("cdzl")) return TChdCodec::CdZlib;
  if (tag == ChdTag("cdlz")) return TChdCodec::CdLzma;
  if (tag == ChdTag("cdfl")) return TChdCodec::CdFlac;
  if (tag == ChdTag("zlib")) return TChdCodec::Zlib;
  if (tag == ChdTag("lzma")) return TChdCodec::Lzma;
  return TChdCodec::Unknown;
}

std::string ChdCodecName(std::uint32_t tag) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char letter = static_cast<char>(tag >> shift);
    // Bytes above 0x7F fail whether char is signed or not. A blank fails too, and one such byte
    // turns the whole name into hexadecimal: tag 0 gives "0x00000000".
    if (letter < 0x21 || letter > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", tag);
      return hex;
    }
    name += letter;
  }
  return name;
}

class TChdHunkDecoder::TImpl {
 public:
  explicit TImpl(std::uint32_t hunkBytes) : HunkBytes(hunkBytes) {}

  // Each codec's state is made for the first hunk of that codec and kept for the next, so that a library
  // is loaded only when its codec is met (an uncompressed CHD needs none, most CHDs of data discs no FLAC).
  TInflater& Inflater() {
    if (!Inflater_) Inflater_ = std::make_unique<TInflater>();
    return *Inflater_;
  }
  TLzmaDecoder& Lzma() {
    if (!Lzma_) Lzma_ = std::make_unique<TLzmaDecoder>(HunkBytes);
    return *Lzma_;
  }
  TFlacDecoder& Flac() {
    if (!Flac_) Flac_ = std::make_unique<TFlacDecoder>();
    return *Flac_;
  }
  // The sector bytes of every frame, then the subchannel bytes.
  std::uint8_t* Buffer() {
    // Allocates on the first call only. For 8 frames it holds 18816 sector bytes and 768
    // subchannel bytes, 19584 in all.
    Buffer_.resize(HunkBytes);
    return Buffer_.data();
  }

  std::uint32_t HunkBytes;

 private:
  std::unique_ptr<TInflater> Inflater_;
  std::unique_ptr<TLzmaDecoder> Lzma_;
  std::unique_ptr<TFlacDecoder> Flac_;
  std::vector<std::uint8_t> Buffer_;
};

TChdHunkDecoder::TChdHunkDecoder(std::uint32_t hunkBytes) : Impl_(std::make_unique<TImpl>(hunkBytes)) {}

// Defined here because the unique_ptr needs the complete TImpl to delete it.
TChdHunkDecoder::~TChdHunkDecoder() = default;

bool TChdHunkDecoder::Decode(TChdCodec codec, const std::uint8_t* coded, std::size_t count,
                             std::uint8_t* hunk) {
  TImpl& impl = *Impl_;
  const std::size_t hunkBytes = impl.HunkBytes;
  if (codec == TChdCodec::Zlib) return impl.Inflater().Inflate(coded, count, hunk, hunkBytes);
  if (codec == TChdCodec::Lzma) return impl.Lzma().Decode(coded, count, hunk, hunkBytes);
  if (codec == TChdCodec::Unknown) return false;

  const std::size_t frames = hunkBytes / kFrameBytes;
  const std::size_t sectorBytes = frames * kSectorBytes;
  std::uint8_t* sectors = impl.Buffer();
  std::uint8_t* subchannels = sectors + sectorBytes;
  // One bit a frame: its sync and error codes were left out.
  std::size_t eccFlagBytes = 0;
  if (codec == TChdCodec::CdFlac) {
    std::size_t flacBytes = 0;
    if (!impl.Flac().Decode(coded, count, sectors, sectorBytes, flacBytes)) return false;
    // The FLAC form has no length field, so the subchannel starts where the frames were found to
    // end, which the decoder has checked is within count.
    if (!impl.Inflater().Inflate(coded + flacBytes, count - flacBytes, subchannels,
                                 frames * kSubchannelBytes)) {
      return false;
    }
  } else {
    // Layout: the flag bytes, the length of the coded sector bytes (big-endian), those bytes, then
    // the subchannel's deflate. A hunk of 8 frames has 1 + 2 header bytes, so a length of 12 34
    // (4660) puts the subchannel at 4663.
    eccFlagBytes = (frames + 7) / 8;
    const std::size_t lengthBytes = hunkBytes < 65536 ? 2 : 3;
    const std::size_t headerBytes = eccFlagBytes + lengthBytes;
    if (count < headerBytes) return false;
    std::size_t baseBytes = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i) baseBytes = baseBytes << 8 | coded[eccFlagBytes + i];
    // Together with the check of headerBytes, this keeps the unsigned subtractions here and below
    // from wrapping.
    if (baseBytes > count - headerBytes) return false;
    const std::uint8_t* base = coded + headerBytes;
    const bool baseOk = codec == TChdCodec::CdZlib
                            ? impl.Inflater().Inflate(base, baseBytes, sectors, sectorBytes)
                            : impl.Lzma().Decode(base, baseBytes, sectors, sectorBytes);
    if (!baseOk) return false;
    if (!impl.Inflater().Inflate(base + baseBytes, count - headerBytes - baseBytes, subchannels,
                                 frames * kSubchannelBytes)) {
      return false;
    }
  }
  // Reached only when both parts decoded, so a CD codec that fails leaves the caller's hunk
  // untouched.
  for (std::size_t frame = 0; frame < frames; ++frame) {
    std::uint8_t* out = hunk + frame * kFrameBytes;
    std::memcpy(out, sectors + frame * kSectorBytes, kSectorBytes);
    std::memcpy(out + kSectorBytes, subchannels + frame * kSubchannelBytes, kSubchannelBytes);
    // Frame 10 is bit 2 of byte 1. The rebuilding must follow the copying, since the parity is
    // computed from the sector bytes in place; it ends at byte 2352, just before the subchannel.
    if (eccFlagBytes != 0 && (coded[frame / 8] & (1U << (frame % 8))) != 0) {
      std::memcpy(out, kSync.data(), kSync.size());
      GenerateSectorEcc(out);
    }
  }
  return true;
}

}  // namespace quillmar
