#include "decode/picture_composer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "decode/record_header.h"

namespace quillmar {

void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, TBitmap15& picture) {
  if (mapWidth < 0 || mapHeight < 0) throw std::invalid_argument("the map's cells don't fit the picture");
  ComposePicture(sheet, mapBytes, mapWidth, mapHeight, xOrigin, kTileSize * mapWidth, kTileSize * mapHeight,
                 picture);
}

void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, int areaWidth, int areaHeight, TBitmap15& picture) {
  constexpr int kMaxMapWidth = 255;
  if (mapWidth < 0 || mapHeight < 0 || mapWidth > kMaxMapWidth || xOrigin < 0 || areaWidth < 0 ||
      areaHeight < 0 || std::int64_t{xOrigin} + areaWidth > picture.Width() ||
      areaHeight > picture.Height()) {
    throw std::invalid_argument("the map's cells don't fit the picture");
  }
  if (sheet.Width() < kSheetWidth) throw std::invalid_argument("the tile sheet is narrower than 256 pixels");
  if (areaWidth == 0 || areaHeight == 0) return;
  const int tilesOnSheet = sheet.Height() / kTileSize * kTilesPerBand;
  // The map's cells that fall into the area, the last ones of a row and of the map perhaps cut.
  const int mapPixelsWide = std::min(kTileSize * mapWidth, areaWidth);
  const int columns = (mapPixelsWide + kTileSize - 1) / kTileSize;
  const int mapPixelsHigh = std::min(kTileSize * mapHeight, areaHeight);
  const int rows = (mapPixelsHigh + kTileSize - 1) / kTileSize;
  const int wholeColumns = mapPixelsWide / kTileSize;
  constexpr std::size_t kTileRowBytes = kTileSize * sizeof(Color15);
  const std::size_t lastCellBytes = static_cast<std::size_t>(mapPixelsWide % kTileSize) * sizeof(Color15);
  const std::size_t blackBytes = static_cast<std::size_t>(areaWidth - mapPixelsWide) * sizeof(Color15);

  // Map row by map row: find the tile of every cell first, then paint the 16 picture rows of the map row
  // left to right, so that each picture row is written in one sweep.
  std::array<int, kMaxMapWidth> tiles;
  int next = 0;  // the running tile number
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t* cells = mapBytes + std::size_t{2} * row * mapWidth;
    for (int column = 0; column < mapWidth; ++column) {
      if ((cells[2 * column] | cells[2 * column + 1]) == 0) {
        tiles[column] = -1;
      } else {
        tiles[column] = next < tilesOnSheet ? next : -1;
        ++next;
      }
    }
    const int lines = std::min(kTileSize, mapPixelsHigh - row * kTileSize);
    for (int line = 0; line < lines; ++line) {
      Color15* out = picture.Row(row * kTileSize + line) + xOrigin;
      for (int column = 0; column < columns; ++column, out += kTileSize) {
        const int tile = tiles[column];
        const Color15* in =
            tile < 0 ? nullptr
                     : sheet.Row(tile / kTilesPerBand * kTileSize + line) + tile % kTilesPerBand * kTileSize;
        // A whole cell's line is copied as a constant size, which the compiler makes a few moves.
        if (column < wholeColumns) {
          if (in == nullptr) {
            std::memset(out, 0, kTileRowBytes);
          } else {
            std::memcpy(out, in, kTileRowBytes);
          }
        } else if (in == nullptr) {
          std::memset(out, 0, lastCellBytes);
        } else {
          std::memcpy(out, in, lastCellBytes);
        }
      }
      if (blackBytes > 0)
        std::memset(picture.Row(row * kTileSize + line) + xOrigin + mapPixelsWide, 0, blackBytes);
    }
  }
  for (int y = mapPixelsHigh; y < areaHeight; ++y) {
    std::memset(picture.Row(y) + xOrigin, 0, static_cast<std::size_t>(areaWidth) * sizeof(Color15));
  }
}

}  // namespace quillmar
