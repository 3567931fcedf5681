// The codecs of a CHD's hunks of CD frames: "cdzl" (deflate), "cdlz" (LZMA) and "cdfl" (FLAC) code a hunk's
// sector bytes and its subchannel bytes apart, and the first two may leave out the sync and error codes of
// raw data sectors, which decoding makes again; "zlib" and "lzma" code the whole hunk as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillmar {

// The four-letter tag of a codec or a metadata entry ("cdzl", "CHT2") as the CHD stores it, big-endian.
constexpr std::uint32_t ChdTag(const char (&name)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

enum class TChdCodec { CdZlib, CdLzma, CdFlac, Zlib, Lzma, Unknown };

// The codec of a four-letter tag of a CHD's header.
TChdCodec ChdCodecOf(std::uint32_t tag);

// The tag as its four letters ("cdzs"), or in hexadecimal when they are not printable.
std::string ChdCodecName(std::uint32_t tag);

// Decodes hunks of hunkBytes (a multiple of 2448, the bytes of a frame and its subchannel), one at a time:
// each codec's state is made when its first hunk is met and reset for the next. Threads that decode at once
// each use a decoder of their own.
class TChdHunkDecoder {
 public:
  explicit TChdHunkDecoder(std::uint32_t hunkBytes);
  ~TChdHunkDecoder();
  TChdHunkDecoder(const TChdHunkDecoder&) = delete;
  TChdHunkDecoder& operator=(const TChdHunkDecoder&) = delete;

  // Decodes the count coded bytes into hunk (hunkBytes long); false when they are not that codec's coding
  // of a whole hunk. Fails with std::bad_alloc only.
  bool Decode(TChdCodec codec, const std::uint8_t* coded, std::size_t count, std::uint8_t* hunk);

 private:
  class TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace quillmar
