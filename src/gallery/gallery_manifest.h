// gallery.json: the gallery's content for scripts, and the list of the files that the gallery wrote, which
// is all that a later run into the same folder may remove.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/gallery.h"

namespace quillmar {

inline constexpr const char* kGalleryManifest = "gallery.json";

// The manifest of gallery: its sections and entries (numbers, name, reference, size, file names) and
// "written", the files of pictures/ and thumbs/ that it holds and the files of kept (those of entries
// that could not be drawn this time, left as they were), sorted. Never fails but for want of memory.
std::string GalleryManifestJson(const TGallery& gallery, const std::vector<std::string>& kept = {});

// The files that the gallery wrote, read from a manifest's "written" list. Only names of a file directly
// inside pictures/ or thumbs/ are taken. None when text is not a manifest of this form (not JSON, or no
// list of strings under "written").
std::optional<std::vector<std::string>> WrittenFilesOfManifest(std::string_view text);

// The relative paths of the files of gallery's entries (pictures/NAME, thumbs/NAME), sorted.
std::vector<std::string> GalleryFiles(const TGallery& gallery);

}  // namespace quillmar
