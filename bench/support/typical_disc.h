// A disc of pictures as the game holds them, for the benchmarks of whole catalogues: 1,000 pictures of 20 x
// 16 cells in 10 sections.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "decode/archive_builder.h"
#include "decode/record_encoder.h"
#include "platform/bitmap15.h"
#include "support/temp_dir.h"

namespace quillmar::bench {

inline constexpr int kTypicalPictures = 1000;
inline constexpr int kTypicalSections = 10;
inline constexpr int kTypicalCells = 20;
inline constexpr int kTypicalRows = 16;

// A picture of cells x rows cells, most drawn in a few colours, 3 in 8 black (a 16-row map has room for 255
// tiles, fewer than its 320 cells).
inline TBitmap15 TypicalPicture(int seed, int cells = kTypicalCells, int rows = kTypicalRows) {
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

struct TTypicalDisc {
  std::filesystem::path Archive;
  std::filesystem::path Catalog;
};

// Writes ALL.DAT of the typical pictures (of cells x rows cells) and a catalogue "Quillmar.dat" of `entries`
// entries in ten sections into dir; past the 1,000th, entries name the pictures again from the first.
inline TTypicalDisc WriteTypicalDisc(const testing::TTempDir& dir, int entries = kTypicalPictures,
                                     int cells = kTypicalCells, int rows = kTypicalRows) {
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < kTypicalPictures; ++i) records.push_back(EncodeRecord(TypicalPicture(i, cells, rows)));
  const TArchiveImage image = BuildArchive(records, 2048);
  std::string catalog;
  const int perSection = entries / kTypicalSections;
  for (int i = 0; i < entries; ++i) {
    if (perSection > 0 && i % perSection == 0) {
      catalog += "[Section " + std::to_string(i / perSection + 1) + "]\r\n";
    }
    catalog += std::to_string(image.Offsets[static_cast<std::size_t>(i % kTypicalPictures)]) + " Picture " +
               std::to_string(i) + "\r\n";
  }
  return {dir.Write("ALL.DAT", image.Bytes), dir.Write("Quillmar.dat", catalog)};
}

}  // namespace quillmar::bench
