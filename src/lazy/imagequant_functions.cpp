// The functions of libimagequant that import calls, each loading the library when it is first called (see
// platform/shared_library.h): linked into the program in place of the library, so that a command that
// reduces no colours starts without it and the OpenMP library it brings.
#include <libimagequant.h>

#include "lazy/forward.h"
#include "platform/shared_library.h"

#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_IMAGEQUANT_SONAME, __VA_ARGS__)

extern "C" {

FORWARD(liq_attr*, liq_attr_create, (void), ())
FORWARD(void, liq_attr_destroy, (liq_attr * attr), (attr))
FORWARD(liq_error, liq_set_max_colors, (liq_attr * attr, int colors), (attr, colors))
FORWARD(liq_error, liq_set_dithering_level, (liq_result * result, float level), (result, level))
FORWARD(liq_image*, liq_image_create_rgba,
        (const liq_attr* attr, const void* bitmap, int width, int height, double gamma),
        (attr, bitmap, width, height, gamma))
FORWARD(void, liq_image_destroy, (liq_image * image), (image))
FORWARD(liq_error, liq_image_quantize, (liq_image* const image, liq_attr* const attr, liq_result** result),
        (image, attr, result))
FORWARD(const liq_palette*, liq_get_palette, (liq_result * result), (result))
FORWARD(liq_error, liq_write_remapped_image,
        (liq_result * result, liq_image* image, void* buffer, size_t size), (result, image, buffer, size))
FORWARD(void, liq_result_destroy, (liq_result * result), (result))

}  // extern "C"
