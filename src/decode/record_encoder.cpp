/*
 * Reduces every cell of the picture to a palette and colour indexes while filling the map, and
 * writes the record only once all limits have been checked. The order in which non-black cells are
 * met ties the parts together: the t-th tile takes place t on the sheet and palette t, and a
 * reader finds it by counting nonzero map cells in the same order. RecordHeader derives the
 * positions from its counts, so these must be set before the buffer is sized.
 */
#include "decode/record_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "decode/record_header.h"

namespace quillmar {
namespace {

constexpr int kMaxMapSide = 255;
// TileCount is one byte and covers whole bands of 16 tiles, so a record holds at most 15 bands.
constexpr int kMaxTiles = 240;

std::string CellName(int column, int row) {
  return "cell (" + std::to_string(column) + ", " + std::to_string(row) + ")";
}

// Stores the low byte first; bytes must already reach past at + 1.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t word) {
  bytes[at] = static_cast<std::uint8_t>(word & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

std::vector<std::uint8_t> EncodeRecord(const TBitmap15& picture) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width % kTileSize != 0 || height % kTileSize != 0) {
    throw std::invalid_argument("the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels; both sides must be multiples of 16");
  }
  const int mapWidth = width / kTileSize;
  const int mapHeight = height / kTileSize;
  if (mapWidth > kMaxMapSide || mapHeight > kMaxMapSide) {
    throw std::invalid_argument("the picture is " + std::to_string(mapWidth) + " x " +
                                std::to_string(mapHeight) + " cells; a record holds at most 255 x 255");
  }

  // The palette and the colour indexes of every cell that is not all black, in map order.
  struct TTile {
    // Entries that no pixel claims stay 0 and are stored as black.
    std::array<Color15, kPaletteColors> Colors{};
    std::array<std::uint8_t, kTileSize * kTileSize> Indexes{};
  };
  std::vector<TTile> tiles;
  std::vector<std::uint16_t> map(static_cast<std::size_t>(mapWidth) * mapHeight, 0);
  for (int row = 0; row < mapHeight; ++row) {
    for (int column = 0; column < mapWidth; ++column) {
      TTile tile;
      int colorCount = 0;
      bool black = true;
      for (int y = 0; y < kTileSize; ++y) {
        const Color15* pixels = picture.Row(row * kTileSize + y) + column * kTileSize;
        for (int x = 0; x < kTileSize; ++x) {
          const Color15 pixel = pixels[x];
          // The record's colour words drop bit 15, so such a pixel would not decode back to
          // itself.
          if (pixel & 0x8000) {
            throw std::invalid_argument("the pixel at (" + std::to_string(column * kTileSize + x) + ", " +
                                        std::to_string(row * kTileSize + y) + ") has bit 15 set");
          }
          black = black && pixel == 0;
          // The search stops at the colours found so far. The unused entries behind them are 0, so
          // a first black pixel would match one without claiming it, and the next new colour would
          // overwrite it.
          const auto end = tile.Colors.begin() + colorCount;
          auto found = std::find(tile.Colors.begin(), end, pixel);
          if (found == end) {
            // With 16 colours found, end lies past the array, so this check must come before the
            // write.
            if (colorCount == kPaletteColors) {
              throw std::invalid_argument(CellName(column, row) + " has more than 16 colours");
            }
            *found = pixel;
            ++colorCount;
          }
          tile.Indexes[y * kTileSize + x] = static_cast<std::uint8_t>(found - tile.Colors.begin());
        }
      }
      if (black) continue;
      if (tiles.size() == kMaxTiles) {
        throw std::invalid_argument(
            "the picture has more than 240 cells that are not all black; a record "
            "holds at most 240 tiles");
      }
      tiles.push_back(tile);
      // Any nonzero cell shows the next tile; the tile's own number plus one keeps the map readable.
      map[static_cast<std::size_t>(row) * mapWidth + column] = static_cast<std::uint16_t>(tiles.size());
    }
  }

  // Rounds up to whole bands: 17 tiles give (17 + 15) / 16 = 2.
  const int bands = (static_cast<int>(tiles.size()) + kTilesPerBand - 1) / kTilesPerBand;
  // The decoded sheet has one band per map row, and tiles below it show black. A picture of 20 x 1
  // cells with 17 non-black ones needs 2 bands and fails here.
  if (bands > mapHeight) {
    throw std::invalid_argument("the picture has " + std::to_string(tiles.size()) +
                                " cells that are not all black, but a record " + std::to_string(mapHeight) +
                                " cells high holds at most " + std::to_string(kTilesPerBand * mapHeight) +
                                " tiles");
  }

  RecordHeader header;
  // One count serves for both rows and palettes, as a band has 16 of each; 240 still fits the
  // byte.
  header.TileCount = static_cast<std::uint8_t>(bands * kTilesPerBand);
  header.PaletteCount = header.TileCount;
  header.MapWidth = static_cast<std::uint8_t>(mapWidth);
  header.MapHeight = static_cast<std::uint8_t>(mapHeight);

  // For 17 tiles the palettes start at 16 + 128 x 32 = 4112 and the map at 4112 + 32 x 32 + 12 =
  // 5148. The zero fill covers the reserved bytes and the unused tiles of the last band.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(header.MapPos()) + 2 * map.size(), 0);
  bytes[kTileCountAt] = header.TileCount;
  bytes[kPaletteCountAt] = header.PaletteCount;
  bytes[kMapWidthAt] = header.MapWidth;
  bytes[kMapHeightAt] = header.MapHeight;

  for (std::size_t t = 0; t < tiles.size(); ++t) {
    const TTile& tile = tiles[t];
    // Tile t sits in band t / 16 at column t % 16 of the sheet; its palette is palette t.
    const std::size_t band = t / kTilesPerBand;
    const std::size_t column = t % kTilesPerBand;
    for (int y = 0; y < kTileSize; ++y) {
      // Tile 17 starts at 16 + 16 x 128 + 8 = 2072.
      std::uint8_t* out = bytes.data() + kRecordHeaderSize + (band * kTileSize + y) * kSheetRowBytes +
                          column * (kTileSize / 2);
      for (int x = 0; x < kTileSize; x += 2) {
        // The left pixel takes the low four bits: indexes 3 and 10 give 0xA3.
        out[x / 2] = static_cast<std::uint8_t>(tile.Indexes[y * kTileSize + x] |
                                               (tile.Indexes[y * kTileSize + x + 1] << 4));
      }
    }
    const std::size_t palette = static_cast<std::size_t>(header.PalettePos()) + t * kPaletteBytes;
    for (int i = 0; i < kPaletteColors; ++i) PutWord(bytes, palette + 2 * i, ToRecordColor(tile.Colors[i]));
  }
  // The buffer was sized to end exactly behind the map's last word.
  const std::size_t mapAt = static_cast<std::size_t>(header.MapPos());
  for (std::size_t i = 0; i < map.size(); ++i) PutWord(bytes, mapAt + 2 * i, map[i]);
  return bytes;
}

}  // namespace quillmar
