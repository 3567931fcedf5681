// Images compressed whole with gzip or xz (".iso.gz", ".bin.xz"): the decompressed bytes as a medium, on
// which the image is then recognised like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "disc/image_medium.h"

namespace quillmar {

enum class TCompression { None, Gzip, Xz };

// The compression that the first bytes show (gzip's 1F 8B 08, xz's FD "7zXZ" 00), or None.
TCompression CompressionOf(const std::uint8_t* bytes, std::size_t count);
bool LooksLikeCompressedImage(TImageMedium& medium);

// How a compressed image is read: unpacked once, when opened, into an unnamed temporary file, or decoded
// from the stream's start again for each read before the last one.
enum class TDecompressedAccess { Unpacked, Streamed };

// The decompressed bytes of the gzip or xz file. Unpacked (the default) decodes the whole stream when it is
// opened, so that a damaged or cut stream is refused before any of its bytes is read, into an unnamed file
// of the temporary folder ($TMPDIR, else /tmp) that goes when the medium does. Fails with EImageUnreadable
// when the stream is damaged or cut short, is neither gzip nor xz, or can't be unpacked (no room in the
// temporary folder), and with EInOutError when file can't be read.
std::unique_ptr<TImageMedium> OpenDecompressed(std::unique_ptr<TImageMedium> file,
                                               TDecompressedAccess access = TDecompressedAccess::Unpacked);

}  // namespace quillmar
