// The gallery's page: index.html, which shows the sections and entries and loads its script and style
// sheet from the gallery's folder only, and those two files.
#pragma once

#include <string>
#include <string_view>

#include "gallery/gallery.h"

namespace quillmar {

// The names of the page's files inside the gallery's folder.
inline constexpr const char* kGalleryIndex = "index.html";
inline constexpr const char* kGalleryScript = "gallery.js";
inline constexpr const char* kGalleryStyle = "gallery.css";

// The page of gallery: every name, caption and reference as text, every file named by a percent-encoded
// relative address, and a Content-Security-Policy that lets it load its own script, style sheet and
// pictures and nothing else. Never fails but for want of memory.
std::string GalleryPageHtml(const TGallery& gallery, std::string_view title);

// The page's script and style sheet, as built into the program.
std::string_view GalleryScript();
std::string_view GalleryStyle();

}  // namespace quillmar
