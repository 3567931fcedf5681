// The functions of libdeflate that the PNG writer calls, each loading the library when it is first called
// (see platform/shared_library.h): linked into the program in place of the library, so that a command that
// writes no PNG starts without it.
#include <libdeflate.h>

#include "cli/lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_LIBDEFLATE_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(libdeflate_compressor*, libdeflate_alloc_compressor, (int level), (level))
FORWARD(void, libdeflate_free_compressor, (libdeflate_compressor * compressor), (compressor))
FORWARD(size_t, libdeflate_zlib_compress,
        (libdeflate_compressor * compressor, const void* in, size_t inBytes, void* out, size_t outBytes),
        (compressor, in, inBytes, out, outBytes))
FORWARD(size_t, libdeflate_zlib_compress_bound, (libdeflate_compressor * compressor, size_t inBytes),
        (compressor, inBytes))

}  // extern "C"
