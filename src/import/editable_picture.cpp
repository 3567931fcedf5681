#include "import/editable_picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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
// TPixels is one pixel's word or a vector of them.
template <class TPixels>
constexpr TPixels Blend(TPixels pixel, TPixels mark) {
  const TPixels a = pixel & 0x7FFF, b = mark & 0x7FFF;
  return (a | b) - ((a ^ b) >> 1 & 0x3DEF);
}
constexpr Color15 Blend(Color15 pixel, Color15 mark) {
  return static_cast<Color15>(Blend<unsigned>(pixel, mark));
}
static_assert(Blend(Color15{31 << 10 | 1 << 5}, Color15{31 << 10 | 15 << 5}) == Color15{31 << 10 | 8 << 5});
static_assert(Blend(Color15{0x7FFF}, 0) == Color15{16 << 10 | 16 << 5 | 16});

}  // namespace

void MarkRefusingCells(TBitmap15& picture, const std::vector<TCellFaultAt>& cells) {
  // Diagonal stripes: two pixels of the mark, one of the picture half through the mark, and one of the
  // picture darkened by half, which is never the mark, so the hatch shows on any picture. A pixel at phase
  // (x + y) & 3 is Blend(pixel, With[phase]) where Whole[phase] is 0, else the mark; laid out for each phase
  // that a cell's row can start with, so that the row is one pass without branches.
  struct THatch {
    Color15 With[kTileSize];
    Color15 Whole[kTileSize];  // all bits set where the pixel becomes the mark
  };
  const auto hatchesOf = [](Color15 mark) {
    std::array<THatch, 4> hatches{};
    for (int start = 0; start < 4; ++start) {
      for (int i = 0; i < kTileSize; ++i) {
        const int phase = (start + i) & 3;
        hatches[start].With[i] = phase == 3 ? Color15{0} : mark;
        hatches[start].Whole[i] = phase < 2 ? Color15{0xFFFF} : Color15{0};
      }
    }
    return hatches;
  };
  static const std::array<THatch, 4> kRedHatches = hatchesOf(kRed);
  static const std::array<THatch, 4> kOrangeHatches = hatchesOf(kOrange);
  for (const TCellFaultAt& cell : cells) {
    if (cell.Fault == TCellFault::None) continue;
    const Color15 mark = IsOrange(cell.Fault) ? kOrange : kRed;
    const std::array<THatch, 4>& hatches = IsOrange(cell.Fault) ? kOrangeHatches : kRedHatches;
    const int x0 = kTileSize * cell.Column;
    const int y0 = kTileSize * cell.Row;
    const int count = std::min(x0 + kTileSize, picture.Width()) - x0;
    for (int y = y0; y < std::min(y0 + kTileSize, picture.Height()); ++y) {
      Color15* row = picture.Row(y) + x0;
      const THatch& hatch = hatches[(x0 + y) & 3];
      const auto markPixel = [&](int i) {
        const Color15 blended = Blend(row[i], hatch.With[i]);
        row[i] = static_cast<Color15>((blended & ~hatch.Whole[i]) | (mark & hatch.Whole[i]));
      };
      if (count == kTileSize) {
        // A whole cell's row, the same in vectors of 8 pixels.
        using TPixels8 = std::uint16_t __attribute__((vector_size(16)));
        for (int i = 0; i < kTileSize; i += 8) {
          TPixels8 pixels, with, whole;
          std::memcpy(&pixels, row + i, sizeof pixels);
          std::memcpy(&with, hatch.With + i, sizeof with);
          std::memcpy(&whole, hatch.Whole + i, sizeof whole);
          const TPixels8 blended = Blend(pixels, with);
          const TPixels8 marked = (blended & ~whole) | (mark & whole);
          std::memcpy(row + i, &marked, sizeof marked);
        }
      } else {
        for (int i = 0; i < count; ++i) markPixel(i);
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
