/*
 * Hands out the page's built-in script and style sheet as views of stated size, without copying
 * them.
 */
#include <cstddef>

#include "gallery/gallery_page.h"

namespace quillmar {

namespace {
#include "gallery_page_files.inc"
}  // namespace

std::string_view GalleryScript() {
  return std::string_view(kgallery_js, kgallery_js_size);
}

std::string_view GalleryStyle() {
  return std::string_view(kgallery_css, kgallery_css_size);
}

}  // namespace quillmar
