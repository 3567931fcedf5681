// The functions of liblzma that reading CHD hunks and xz images calls, each loading the library when it is
// first called (see platform/shared_library.h): linked into the programs in place of the library, so that a
// program that reads no such image starts without it.
#include <lzma.h>

#include "lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_LZMA_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(lzma_ret, lzma_raw_decoder, (lzma_stream * stream, const lzma_filter* filters), (stream, filters))
FORWARD(lzma_ret, lzma_stream_decoder, (lzma_stream * stream, uint64_t memoryLimit, uint32_t flags),
        (stream, memoryLimit, flags))
FORWARD(lzma_ret, lzma_code, (lzma_stream * stream, lzma_action action), (stream, action))
FORWARD(void, lzma_end, (lzma_stream * stream), (stream))

}  // extern "C"
