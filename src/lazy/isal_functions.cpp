// The functions of ISA-L that the PNG writer calls for the marked pictures of export --editable, each loading
// the library when it is first called (see platform/shared_library.h): linked into the program in place of
// the library, so that a command that writes no marked picture starts without it.
#include <isa-l/igzip_lib.h>

#include "lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_ISAL_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(void, isal_deflate_stateless_init, (isal_zstream * stream), (stream))
FORWARD(int, isal_deflate_stateless, (isal_zstream * stream), (stream))

}  // extern "C"
