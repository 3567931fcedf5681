// A picture as the disc holds them, for the benchmarks of whole catalogues.
#pragma once

#include "platform/bitmap15.h"

namespace quillmar::bench {

// cells x rows cells, most drawn in a few colours, 3 in 8 black (a 16-row map has room for 255 tiles, fewer
// than its 320 cells).
inline TBitmap15 TypicalPicture(int seed, int cells, int rows) {
  TBitmap15 picture(16 * cells, 16 * rows);
  for (int cell = 0; cell < cells * rows; ++cell) {
    if ((cell + seed) % 8 >= 5) continue;
    const int cx = cell % cells;
    const int cy = cell / cells;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int shade = (x / 2 + y / 3 + seed + cell) % 12;
        picture.Row(16 * cy + y)[16 * cx + x] = static_cast<Color15>(
            (shade + cx) % 32 << 10 | (shade * 2 + cy) % 32 << 5 | (31 - shade - seed % 8));
      }
    }
  }
  return picture;
}

}  // namespace quillmar::bench
