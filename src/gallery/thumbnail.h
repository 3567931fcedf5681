// Thumbnails: a picture reduced by a whole factor, each pixel the average of the block of whole source
// pixels that it stands for, so that edges stay sharp; never enlarged.
#pragma once

#include "platform/bitmap15.h"

namespace quillmar {

// The smallest whole factor (1 or more) that brings width x height within maxWidth x maxHeight, each side
// rounded up (a partial block at the right or bottom edge is a pixel of its own).
int ThumbnailFactor(int width, int height, int maxWidth, int maxHeight);

// The picture reduced by ThumbnailFactor: each pixel the rounded mean of each 5-bit channel over its
// block (fewer pixels at the right and bottom edges). A picture that fits already comes back as it is.
TBitmap15 MakeThumbnail(const TBitmap15& picture, int maxWidth, int maxHeight);

}  // namespace quillmar
