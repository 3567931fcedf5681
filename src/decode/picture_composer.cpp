#include "decode/picture_composer.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "decode/record_header.h"

namespace quillmar {

void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, TBitmap15& picture) {
  constexpr int kMaxMapWidth = 255;
  if (mapWidth < 0 || mapHeight < 0 || mapWidth > kMaxMapWidth || xOrigin < 0 ||
      std::int64_t{xOrigin} + std::int64_t{kTileSize} * mapWidth > picture.Width() ||
      std::int64_t{kTileSize} * mapHeight > picture.Height()) {
    throw std::invalid_argument("the map's cells don't fit the picture");
  }
  if (sheet.Width() < kSheetWidth) throw std::invalid_argument("the tile sheet is narrower than 256 pixels");
  if (mapWidth == 0 || mapHeight == 0) return;
  const int tilesOnSheet = sheet.Height() / kTileSize * kTilesPerBand;
  constexpr std::size_t kTileRowBytes = kTileSize * sizeof(Color15);

  // Map row by map row: find the tile of every cell first, then paint the 16 picture rows of the map row
  // left to right, so that each picture row is written in one sweep.
  std::array<int, kMaxMapWidth> tiles;
  int next = 0;  // the running tile number
  for (int row = 0; row < mapHeight; ++row) {
    const std::uint8_t* cells = mapBytes + std::size_t{2} * row * mapWidth;
    for (int column = 0; column < mapWidth; ++column) {
      if ((cells[2 * column] | cells[2 * column + 1]) == 0) {
        tiles[column] = -1;
      } else {
        tiles[column] = next < tilesOnSheet ? next : -1;
        ++next;
      }
    }
    for (int line = 0; line < kTileSize; ++line) {
      Color15* out = picture.Row(row * kTileSize + line) + xOrigin;
      for (int column = 0; column < mapWidth; ++column, out += kTileSize) {
        const int tile = tiles[column];
        if (tile < 0) {
          std::memset(out, 0, kTileRowBytes);
        } else {
          const Color15* in =
              sheet.Row(tile / kTilesPerBand * kTileSize + line) + tile % kTilesPerBand * kTileSize;
          std::memcpy(out, in, kTileRowBytes);
        }
      }
    }
  }
}

}  // namespace quillmar
