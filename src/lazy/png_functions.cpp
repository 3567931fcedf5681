// The functions of libpng that the command line calls, each loading the library when it is first called
// (see platform/shared_library.h): linked into the program in place of the library, so that a command that
// reads or writes no PNG starts without it and zlib.
#include <png.h>

#include "lazy/forward.h"
#include "platform/shared_library.h"

// Puts the name of the libpng library in front of the arguments. An entry below gives four of
// them: the return type, the function's name, the typed parameters in parentheses and the bare
// parameter names in parentheses. The parentheses keep the commas inside a list from splitting it
// into more macro arguments.
#define FORWARD(...) QUILLMAR_FORWARD(QUILLMAR_PNG_SONAME, __VA_ARGS__)

extern "C" {

// The two lists of an entry must name the same parameters in the same order: swapping two of one
// type, such as width and height in png_set_IHDR, would compile and reach libpng exchanged. The
// types must repeat those of png.h, since a C function can't be declared twice with different
// ones. libpng compares the caller's version string with its own and returns null when they don't
// fit, so this check covers the library found at run time.
FORWARD(png_structp, png_create_write_struct,
        (png_const_charp version, png_voidp errorPtr, png_error_ptr errorFn, png_error_ptr warnFn),
        (version, errorPtr, errorFn, warnFn))
FORWARD(png_structp, png_create_read_struct,
        (png_const_charp version, png_voidp errorPtr, png_error_ptr errorFn, png_error_ptr warnFn),
        (version, errorPtr, errorFn, warnFn))
FORWARD(png_infop, png_create_info_struct, (png_const_structrp png), (png))
FORWARD(void, png_destroy_write_struct, (png_structpp png, png_infopp info), (png, info))
FORWARD(void, png_destroy_read_struct, (png_structpp png, png_infopp info, png_infopp endInfo),
        (png, info, endInfo))
FORWARD(jmp_buf*, png_set_longjmp_fn, (png_structrp png, png_longjmp_ptr longjmpFn, size_t size),
        (png, longjmpFn, size))
FORWARD(void, png_set_write_fn, (png_structrp png, png_voidp io, png_rw_ptr writeFn, png_flush_ptr flushFn),
        (png, io, writeFn, flushFn))
FORWARD(void, png_set_read_fn, (png_structrp png, png_voidp io, png_rw_ptr readFn), (png, io, readFn))
FORWARD(png_voidp, png_get_io_ptr, (png_const_structrp png), (png))
FORWARD(png_voidp, png_get_error_ptr, (png_const_structrp png), (png))
FORWARD(void, png_set_IHDR,
        (png_const_structrp png, png_inforp info, png_uint_32 width, png_uint_32 height, int bitDepth,
         int colorType, int interlace, int compression, int filter),
        (png, info, width, height, bitDepth, colorType, interlace, compression, filter))
FORWARD(void, png_set_filter, (png_structrp png, int method, int filters), (png, method, filters))
FORWARD(void, png_set_compression_level, (png_structrp png, int level), (png, level))
FORWARD(void, png_set_compression_strategy, (png_structrp png, int strategy), (png, strategy))
FORWARD(void, png_set_compression_mem_level, (png_structrp png, int level), (png, level))
FORWARD(void, png_set_compression_window_bits, (png_structrp png, int bits), (png, bits))
FORWARD(void, png_write_info, (png_structrp png, png_const_inforp info), (png, info))
FORWARD(void, png_write_row, (png_structrp png, png_const_bytep row), (png, row))
FORWARD(void, png_write_rows, (png_structrp png, png_bytepp rows, png_uint_32 count), (png, rows, count))
FORWARD(void, png_write_image, (png_structrp png, png_bytepp rows), (png, rows))
FORWARD(void, png_write_end, (png_structrp png, png_inforp info), (png, info))
FORWARD(void, png_set_user_limits, (png_structrp png, png_uint_32 width, png_uint_32 height),
        (png, width, height))
FORWARD(void, png_set_chunk_malloc_max, (png_structrp png, png_alloc_size_t most), (png, most))
FORWARD(void, png_set_strip_16, (png_structrp png), (png))
FORWARD(void, png_set_packing, (png_structrp png), (png))
FORWARD(int, png_set_interlace_handling, (png_structrp png), (png))
FORWARD(void, png_set_gray_to_rgb, (png_structrp png), (png))
FORWARD(void, png_set_expand, (png_structrp png), (png))
FORWARD(void, png_set_palette_to_rgb, (png_structrp png), (png))
FORWARD(void, png_set_tRNS_to_alpha, (png_structrp png), (png))
FORWARD(void, png_set_add_alpha, (png_structrp png, png_uint_32 filler, int flags), (png, filler, flags))
FORWARD(void, png_read_info, (png_structrp png, png_inforp info), (png, info))
FORWARD(void, png_read_update_info, (png_structrp png, png_inforp info), (png, info))
FORWARD(void, png_read_image, (png_structrp png, png_bytepp rows), (png, rows))
FORWARD(void, png_read_row, (png_structrp png, png_bytep row, png_bytep displayRow), (png, row, displayRow))
FORWARD(void, png_read_end, (png_structrp png, png_inforp info), (png, info))
FORWARD(size_t, png_get_rowbytes, (png_const_structrp png, png_const_inforp info), (png, info))
FORWARD(png_uint_32, png_get_image_width, (png_const_structrp png, png_const_inforp info), (png, info))
FORWARD(png_uint_32, png_get_image_height, (png_const_structrp png, png_const_inforp info), (png, info))
FORWARD(png_byte, png_get_color_type, (png_const_structrp png, png_const_inforp info), (png, info))
FORWARD(png_byte, png_get_bit_depth, (png_const_structrp png, png_const_inforp info), (png, info))
FORWARD(png_byte, png_get_channels, (png_const_structrp png, png_const_inforp info), (png, info))
FORWARD(png_uint_32, png_get_valid, (png_const_structrp png, png_const_inforp info, png_uint_32 flag),
        (png, info, flag))
FORWARD(png_uint_32, png_get_IHDR,
        (png_const_structrp png, png_const_inforp info, png_uint_32* width, png_uint_32* height,
         int* bitDepth, int* colorType, int* interlace, int* compression, int* filter),
        (png, info, width, height, bitDepth, colorType, interlace, compression, filter))
FORWARD(png_uint_32, png_get_PLTE, (png_const_structrp png, png_inforp info, png_colorp* palette, int* count),
        (png, info, palette, count))
FORWARD(png_uint_32, png_get_tRNS,
        (png_const_structrp png, png_inforp info, png_bytep* alpha, int* count, png_color_16p* colour),
        (png, info, alpha, count, colour))
FORWARD(void, png_set_PLTE, (png_structrp png, png_inforp info, png_const_colorp palette, int count),
        (png, info, palette, count))

// The two that never return.
void png_error(png_const_structrp png, png_const_charp message) {
  // Looked up on the first call and kept: a static local is initialised once, even when several
  // threads call, and later calls use the pointer. The name is a string because png_error in this
  // scope is this very function, from which decltype takes only the type. The cast checks nothing,
  // so the string and the type must belong to the same function.
  static const auto function =
      reinterpret_cast<decltype(&png_error)>(quillmar::LibraryFunction(QUILLMAR_PNG_SONAME, "png_error"));
  // The error function that libpng calls from here may leave by a long jump past this frame, which
  // is defined only while no local here has a destructor to run.
  function(png, message);
  // png.h declares png_error as not returning, and a call through a pointer need not show that to
  // the compiler. This marks the end of control; coming here would be undefined behaviour.
  __builtin_unreachable();
}

// Jumps back to the setjmp whose buffer was set up through png_set_longjmp_fn. That setjmp then
// returns value, or 1 when value is 0, and the function that called it must still be running.
void png_longjmp(png_const_structrp png, int value) {
  static const auto function =
      reinterpret_cast<decltype(&png_longjmp)>(quillmar::LibraryFunction(QUILLMAR_PNG_SONAME, "png_longjmp"));
  function(png, value);
  __builtin_unreachable();
}

}  // extern "C"
