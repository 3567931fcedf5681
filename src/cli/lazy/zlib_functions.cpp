// The functions of zlib that the command line calls (the PNG writers and their checksums), each
// loading the library when it is first called (see platform/shared_library.h): linked into the program in
// place of the library, so that a command that writes no PNG starts without it.
#include <zlib.h>

#include "cli/lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_ZLIB_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(uLong, crc32, (uLong crc, const Bytef* bytes, uInt length), (crc, bytes, length))
FORWARD(uLong, crc32_z, (uLong crc, const Bytef* bytes, z_size_t length), (crc, bytes, length))
FORWARD(int, compress2, (Bytef * out, uLongf* outLength, const Bytef* in, uLong inLength, int level),
        (out, outLength, in, inLength, level))
FORWARD(uLong, compressBound, (uLong length), (length))
FORWARD(int, deflateInit2_,
        (z_streamp stream, int level, int method, int windowBits, int memLevel, int strategy, const char* version,
         int streamSize),
        (stream, level, method, windowBits, memLevel, strategy, version, streamSize))
FORWARD(int, deflate, (z_streamp stream, int flush), (stream, flush))
FORWARD(int, deflateEnd, (z_streamp stream), (stream))
FORWARD(int, inflateInit2_, (z_streamp stream, int windowBits, const char* version, int streamSize),
        (stream, windowBits, version, streamSize))
FORWARD(int, inflateInit_, (z_streamp stream, const char* version, int streamSize), (stream, version, streamSize))
FORWARD(int, inflate, (z_streamp stream, int flush), (stream, flush))
FORWARD(int, inflateReset, (z_streamp stream), (stream))
FORWARD(int, inflateEnd, (z_streamp stream), (stream))

}  // extern "C"
