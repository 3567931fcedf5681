// Images compressed whole with gzip or xz (".iso.gz", ".bin.xz"): the decompressed bytes as a medium, on
// which the image is then recognised like any other.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "disc/image_medium.h"

namespace quillmar {

enum class TCompression { None, Gzip, Xz };

// The compression that the first bytes show (gzip's 1F 8B 08, xz's FD "7zXZ" 00), or None.
TCompression CompressionOf(const std::uint8_t* bytes, std::size_t count);
bool LooksLikeCompressedImage(TImageMedium& medium);

// The decompressed bytes of the gzip or xz file in memory, for small streams and fuzzing: the same decoding
// and refusals as OpenDecompressed, and "it unpacks to more than N bytes" past maxBytes.
std::string DecompressToMemory(TImageMedium& file, std::size_t maxBytes);

// What names the present content of a file whose state (stat or fstat) is info: its device, inode, size and
// times of change; the kept unpacked image and the kept CHD know their file by it.
std::string FileStateIdentity(const struct stat& info);

// The decompressed bytes of the gzip or xz file. The whole stream is decoded when it is opened, so that a
// damaged or cut stream is refused before any of its bytes is read: into memory when it unpacks to at most
// 1 MiB, else into an unnamed file of the temporary folder ($TMPDIR, else /tmp) that goes with the last
// medium on it. With an identity (FileStateIdentity of the file's state), the last image unpacked is kept
// and a later open of the same identity reads it again without decoding. Fails with EImageUnreadable when the
// stream is damaged or cut short, is neither gzip nor xz, unpacks to more than 10 GiB, or can't be unpacked
// (no room in the temporary folder), and with EInOutError when file can't be read.
std::unique_ptr<TImageMedium> OpenDecompressed(std::unique_ptr<TImageMedium> file,
                                               const std::string& identity = {});

}  // namespace quillmar
