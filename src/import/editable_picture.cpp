#include "import/editable_picture.h"

#include <algorithm>

namespace quillmar {
namespace {

constexpr Color15 kRed = static_cast<Color15>(31 << 10);
constexpr Color15 kOrange = static_cast<Color15>(31 << 10 | 15 << 5);

bool IsOrange(TCellFault fault) {
  return fault == TCellFault::PaletteIsTileData || fault == TCellFault::ReadByOtherRecord ||
         fault == TCellFault::BothHalves;
}

// Half the pixel, half the mark, each channel rounded up: the picture shows through. Channel by channel,
// (a + b + 1) / 2 is (a | b) less half of (a ^ b), the bits that would cross into the next channel cleared.
constexpr Color15 Blend(Color15 pixel, Color15 mark) {
  const unsigned a = pixel & 0x7FFFu, b = mark & 0x7FFFu;
  return static_cast<Color15>((a | b) - ((a ^ b) >> 1 & 0x3DEFu));
}
static_assert(Blend(Color15{31 << 10 | 1 << 5}, Color15{31 << 10 | 15 << 5}) == Color15{31 << 10 | 8 << 5});
static_assert(Blend(Color15{0x7FFF}, 0) == Color15{16 << 10 | 16 << 5 | 16});

}  // namespace

void MarkRefusingCells(TBitmap15& picture, const std::vector<TCellFaultAt>& cells) {
  for (const TCellFaultAt& cell : cells) {
    if (cell.Fault == TCellFault::None) continue;
    const Color15 mark = IsOrange(cell.Fault) ? kOrange : kRed;
    const int x0 = kTileSize * cell.Column;
    const int y0 = kTileSize * cell.Row;
    const int x1 = std::min(x0 + kTileSize, picture.Width());
    for (int y = y0; y < std::min(y0 + kTileSize, picture.Height()); ++y) {
      Color15* row = picture.Row(y);
      // Diagonal stripes: two pixels of the mark, one of the picture half through the mark, and one of the
      // picture darkened by half, which is never the mark, so the hatch shows on any picture.
      for (int x = x0; x < x1; ++x) {
        const int phase = (x + y) & 3;
        row[x] = phase < 2 ? mark : phase == 2 ? Blend(row[x], mark) : Blend(row[x], 0);
      }
    }
  }
}

std::string MarkLegend(TCellFault fault) {
  const std::string red = "red hatch: ";
  const std::string orange = "orange hatch: ";
  switch (fault) {
    case TCellFault::EmptyCell:
      return red + "empty cells, always black";
    case TCellFault::NoTileData:
      return red + "tiles without tile data of their own in the record";
    case TCellFault::NoPalette:
      return red + "tiles without a palette of their own in the record";
    case TCellFault::BlackStrip:
      return red + "beside the left record of a pair, where the pair shows black";
    case TCellFault::PaletteIsTileData:
      return orange + "tiles whose palettes the record also reads as tile data of other tiles";
    case TCellFault::ReadByOtherRecord:
      return orange + "tiles whose bytes another record also reads";
    case TCellFault::BothHalves:
      return orange + "shown by both halves of a pair of one record, which would have to differ";
    case TCellFault::TooManyColours:
    case TCellFault::None:
      break;
  }
  return {};
}

}  // namespace quillmar
