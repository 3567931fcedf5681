// The functions of zlib that the command line calls (deflate for the PNG writer's largest pictures,
// inflate for gzip and CHD images, the CRC of zlib), each loading the library when it is first called (see
// platform/shared_library.h): linked into the command line in place of the library, so that a command that
// needs none of them (list) starts without it. libpng, loaded when first called, brings zlib along.
#include <zlib.h>

#include "lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_ZLIB_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(uLong, crc32, (uLong crc, const Bytef* bytes, uInt size), (crc, bytes, size))
FORWARD(uLong, crc32_z, (uLong crc, const Bytef* bytes, z_size_t size), (crc, bytes, size))
FORWARD(int, deflateInit2_,
        (z_streamp stream, int level, int method, int windowBits, int memLevel, int strategy,
         const char* version, int streamSize),
        (stream, level, method, windowBits, memLevel, strategy, version, streamSize))
FORWARD(int, deflate, (z_streamp stream, int flush), (stream, flush))
FORWARD(int, deflateEnd, (z_streamp stream), (stream))
FORWARD(int, inflateInit2_, (z_streamp stream, int windowBits, const char* version, int streamSize),
        (stream, windowBits, version, streamSize))
FORWARD(int, inflate, (z_streamp stream, int flush), (stream, flush))
FORWARD(int, inflateReset, (z_streamp stream), (stream))
FORWARD(int, inflateEnd, (z_streamp stream), (stream))

}  // extern "C"
