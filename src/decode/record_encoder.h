// The encoder: turns a picture into the bytes of an image record that decodes back to that picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap15.h"

namespace quillmar {

// Encodes picture (a multiple of 16 pixels in both directions, at most 255 x 255 cells) as an image record.
// Each 16 x 16 cell that is all black becomes an empty map cell; every other cell becomes the next tile,
// with a palette of its own of at most 16 colours. Tiles fill whole bands of 16, so the record holds at
// most 240 of them and no more than 16 x (height / 16), the tiles of the sheet the map's height gives. Fails
// with std::invalid_argument, whose message names the reason, when the picture can't be encoded: a size that
// is no multiple of 16 or above 255 cells, a pixel with bit 15 set, a cell of more than 16 colours, or more
// non-black cells than the record can hold.
std::vector<std::uint8_t> EncodeRecord(const TBitmap15& picture);

}  // namespace quillmar
