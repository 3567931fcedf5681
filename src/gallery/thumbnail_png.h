// Thumbnails as PNG files: 8-bit RGB, each 5-bit channel widened as the export widens it, encoded for speed
// rather than size, since a thumbnail is small and there is one for every picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap15.h"

namespace quillmar {

// The PNG file's bytes for thumb, which has pixels. Fails with std::bad_alloc when memory runs out.
std::vector<std::uint8_t> ThumbnailPngBytes(const TBitmap15& thumb);

}  // namespace quillmar
