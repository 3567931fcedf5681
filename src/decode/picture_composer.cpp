#include "decode/picture_composer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "decode/record_header.h"

namespace quillmar {

namespace {

constexpr int kMaxMapWidth = 255;
constexpr std::size_t kTileRowBytes = kTileSize * sizeof(Color15);

void CheckArea(int mapWidth, int mapHeight, int xOrigin, int areaWidth, int areaHeight,
               const TBitmap15& picture) {
  if (mapWidth < 0 || mapHeight < 0 || mapWidth > kMaxMapWidth || xOrigin < 0 || areaWidth < 0 ||
      areaHeight < 0 || std::int64_t{xOrigin} + areaWidth > picture.Width() ||
      areaHeight > picture.Height()) {
    throw std::invalid_argument("the map's cells don't fit the picture");
  }
}

// One map row's cells as they fall into the area: the tile of each (-1 for black), how many columns and
// picture rows of it lie inside, and the width of the last column when the area cuts it.
struct TMapRow {
  int Row = 0;
  const int* Tiles = nullptr;
  int Columns = 0;
  int WholeColumns = 0;
  std::size_t LastCellBytes = 0;
  int Lines = 0;
};

// Finds the tile of every cell, map row by map row, hands each row to paint, and paints black where the
// cells don't reach within the area.
template <class TPaint>
void ComposeCells(int tilesOnSheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight, int xOrigin,
                  int areaWidth, int areaHeight, TBitmap15& picture, TPaint paint) {
  if (areaWidth == 0 || areaHeight == 0) return;
  // The map's cells that fall into the area, the last ones of a row and of the map perhaps cut.
  const int mapPixelsWide = std::min(kTileSize * mapWidth, areaWidth);
  const int mapPixelsHigh = std::min(kTileSize * mapHeight, areaHeight);
  const int rows = (mapPixelsHigh + kTileSize - 1) / kTileSize;
  const std::size_t blackBytes = static_cast<std::size_t>(areaWidth - mapPixelsWide) * sizeof(Color15);
  std::array<int, kMaxMapWidth> tiles;
  TMapRow mapRow;
  mapRow.Tiles = tiles.data();
  mapRow.Columns = (mapPixelsWide + kTileSize - 1) / kTileSize;
  mapRow.WholeColumns = mapPixelsWide / kTileSize;
  mapRow.LastCellBytes = static_cast<std::size_t>(mapPixelsWide % kTileSize) * sizeof(Color15);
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
    mapRow.Row = row;
    mapRow.Lines = std::min(kTileSize, mapPixelsHigh - row * kTileSize);
    paint(mapRow);
    if (blackBytes > 0) {
      for (int line = 0; line < mapRow.Lines; ++line)
        std::memset(picture.Row(row * kTileSize + line) + xOrigin + mapPixelsWide, 0, blackBytes);
    }
  }
  for (int y = mapPixelsHigh; y < areaHeight; ++y) {
    std::memset(picture.Row(y) + xOrigin, 0, static_cast<std::size_t>(areaWidth) * sizeof(Color15));
  }
}

// A cell's line of pixels, a whole one as a constant size, which the compiler makes a few moves.
void CopyCellLine(Color15* out, const Color15* in, bool whole, std::size_t cutBytes) {
  if (whole) {
    if (in == nullptr) {
      std::memset(out, 0, kTileRowBytes);
    } else {
      std::memcpy(out, in, kTileRowBytes);
    }
  } else if (in == nullptr) {
    std::memset(out, 0, cutBytes);
  } else {
    std::memcpy(out, in, cutBytes);
  }
}

}  // namespace

void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, TBitmap15& picture) {
  if (mapWidth < 0 || mapHeight < 0) throw std::invalid_argument("the map's cells don't fit the picture");
  ComposePicture(sheet, mapBytes, mapWidth, mapHeight, xOrigin, kTileSize * mapWidth, kTileSize * mapHeight,
                 picture);
}

void ComposePicture(const TBitmap15& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, int areaWidth, int areaHeight, TBitmap15& picture) {
  CheckArea(mapWidth, mapHeight, xOrigin, areaWidth, areaHeight, picture);
  if (sheet.Width() < kSheetWidth) throw std::invalid_argument("the tile sheet is narrower than 256 pixels");
  const int tilesOnSheet = sheet.Height() / kTileSize * kTilesPerBand;
  // Each picture row of a map row is written in one sweep, left to right.
  ComposeCells(tilesOnSheet, mapBytes, mapWidth, mapHeight, xOrigin, areaWidth, areaHeight, picture,
               [&](const TMapRow& cells) {
                 for (int line = 0; line < cells.Lines; ++line) {
                   Color15* out = picture.Row(cells.Row * kTileSize + line) + xOrigin;
                   for (int column = 0; column < cells.Columns; ++column, out += kTileSize) {
                     const int tile = cells.Tiles[column];
                     const Color15* in = tile < 0 ? nullptr
                                                  : sheet.Row(tile / kTilesPerBand * kTileSize + line) +
                                                        tile % kTilesPerBand * kTileSize;
                     CopyCellLine(out, in, column < cells.WholeColumns, cells.LastCellBytes);
                   }
                 }
               });
}

void ComposePicture(const TUndecodedSheet& sheet, const std::uint8_t* mapBytes, int mapWidth, int mapHeight,
                    int xOrigin, TBitmap15& picture) {
  if (mapWidth < 0 || mapHeight < 0) throw std::invalid_argument("the map's cells don't fit the picture");
  const int areaWidth = kTileSize * mapWidth, areaHeight = kTileSize * mapHeight;
  CheckArea(mapWidth, mapHeight, xOrigin, areaWidth, areaHeight, picture);
  const int tilesOnSheet = sheet.Rows / kTileSize * kTilesPerBand;
  const TTileDecoder decode = TileDecoder();
  // Rows lie bottom-up: the row below is one stride lower in memory.
  const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(picture.Stride() / sizeof(Color15));
  ComposeCells(tilesOnSheet, mapBytes, mapWidth, mapHeight, xOrigin, areaWidth, areaHeight, picture,
               [&](const TMapRow& cells) {
                 // The area is the map's own, so no cell is cut.
                 Color15* top = picture.Row(cells.Row * kTileSize) + xOrigin;
                 for (int column = 0; column < cells.Columns; ++column) {
                   Color15* out = top + column * kTileSize;
                   const int tile = cells.Tiles[column];
                   if (tile < 0) {
                     for (int line = 0; line < kTileSize; ++line)
                       std::memset(out + line * down, 0, kTileRowBytes);
                     continue;
                   }
                   const std::uint8_t* in = sheet.Bytes +
                                            std::size_t{kSheetRowBytes} * (tile / kTilesPerBand * kTileSize) +
                                            tile % kTilesPerBand * (kTileSize / 2);
                   decode(in, kSheetRowBytes, sheet.Palettes->Palette(tile), out, down);
                 }
               });
}

}  // namespace quillmar
