// Pictures back into records: what a record can hold comes back pixel for pixel, what it can't is refused
// with the cell and the reason, and no byte outside the edited tiles changes.
#include "import/entry_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "decode/record_encoder.h"
#include "decode/support/record_fixture.h"
#include "import/import_refusal.h"
#include "import/run_proof.h"
#include "platform/color_channels.h"

namespace quillmar {
namespace {

using testing::MakePicture;
using testing::SamePixels;
using testing::SizedRecord;
using testing::TArchiveFile;
using testing::TRecordFixture;

// cells x rows cells of four colours each, the listed cells (in ascending order) black.
TBitmap15 Cells(int cells, int rows, int seed, const std::vector<int>& black = {}) {
  return MakePicture(16 * cells, 16 * rows, [&](int x, int y) -> Color15 {
    const int cell = y / 16 * cells + x / 16;
    if (std::binary_search(black.begin(), black.end(), cell)) return 0;
    return Color15Of((seed + cell) % 32, (x / 4 + y / 4) % 4 * 8, (3 * cell + 1) % 32);
  });
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The entry's picture as the viewer draws it from the archive file.
TBitmap15 Shown(const TArchiveFile& archive, const TEntryRecords& entry) {
  TBitmap15 sheet;
  TBitmap15 picture;
  RenderRecord(archive.Path(), testing::kArchiveText, entry.First, 0, sheet, picture);
  if (entry.Second) RenderRecord(archive.Path(), testing::kArchiveText, *entry.Second, 1, sheet, picture);
  return picture;
}

// Imports picture into entry, as a run of one entry does, and writes it; returns the refusal's message, or
// empty when it was written.
std::string Import(const TArchiveFile& archive, const TEntryRecords& entry, const TBitmap15& picture,
                   bool exact = false, const TByteUses& others = {}) {
  TArchiveEditor editor(archive.Path(), testing::kArchiveText);
  try {
    const TEntryImport plan = PlanEntryImport(editor, entry, picture, others, exact);
    TRunProof().Merge(editor, entry, plan, "picture.bmp (1.1)");
    editor.Apply();
    return {};
  } catch (const EImportRefusal& refusal) {
    return refusal.what();
  }
}

void Paint(TBitmap15& picture, int x, int y, int w, int h, Color15 colour) {
  picture.Fill(x, y, w, h, colour);
}

struct TEditCase {
  const char* Name;
  std::vector<std::vector<std::uint8_t>> Records;
  TEntryRecords Entry;  // offsets are record indexes, placed by the test
  std::function<void(TBitmap15&)> Edit;
};

std::vector<std::uint8_t> LargeMapRecord() {
  // 200 x 100 cells, more than 16384, of which a few show tiles.
  std::vector<int> black;
  for (int cell = 0; cell < 200 * 100; ++cell)
    if (cell % 997 != 0) black.push_back(cell);
  return EncodeRecord(Cells(200, 100, 5, black));
}

TEST(EntryImport, AnEditThatTheRecordHoldsComesBackPixelForPixel) {
  const std::vector<TEditCase> cases = {
      {"a colour the tile has",
       {EncodeRecord(Cells(3, 2, 1, {4}))},
       {0, {}},
       [](TBitmap15& p) { Paint(p, 0, 0, 5, 3, p.Row(15)[15]); }},
      {"a colour new to the tile",
       {EncodeRecord(Cells(3, 2, 1, {4}))},
       {0, {}},
       [](TBitmap15& p) { Paint(p, 20, 2, 3, 3, Color15Of(31, 31, 31)); }},
      {"a pair of equal size, both halves",
       {EncodeRecord(Cells(2, 2, 1)), EncodeRecord(Cells(2, 2, 7))},
       {0, 1},
       [](TBitmap15& p) {
         Paint(p, 3, 3, 2, 2, Color15Of(0, 31, 0));
         Paint(p, 40, 20, 4, 1, Color15Of(31, 0, 31));
       }},
      {"a pair whose wider left record is cut",
       {EncodeRecord(Cells(4, 3, 2)), EncodeRecord(Cells(2, 2, 3))},
       {0, 1},
       [](TBitmap15& p) { Paint(p, 16, 16, 16, 16, Color15Of(9, 9, 9)); }},
      {"a map of more than 16384 cells",
       {LargeMapRecord()},
       {0, {}},
       [](TBitmap15& p) { Paint(p, 0, 0, 16, 16, Color15Of(1, 2, 3)); }},
      {"one record in both halves, edited alike",
       {EncodeRecord(Cells(2, 1, 4))},
       {0, 0},
       [](TBitmap15& p) {
         Paint(p, 2, 2, 3, 3, Color15Of(30, 1, 1));
         Paint(p, 34, 2, 3, 3, Color15Of(30, 1, 1));
       }},
  };
  for (const TEditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TArchiveFile archive(c.Records, 64, std::vector<std::uint8_t>(300, 0xA5));
    TEntryRecords entry{archive.Offset(c.Entry.First), {}};
    if (c.Entry.Second) entry.Second = archive.Offset(*c.Entry.Second);
    const std::vector<std::uint8_t> before = FileBytes(archive.Path());
    TBitmap15 wanted = Shown(archive, entry);
    c.Edit(wanted);
    ASSERT_EQ(Import(archive, entry, wanted), "");
    EXPECT_TRUE(SamePixels(Shown(archive, entry), wanted));
    // Only tile data and palettes change: the headers, the maps and every byte outside the records stay.
    const std::vector<std::uint8_t> after = FileBytes(archive.Path());
    ASSERT_EQ(after.size(), before.size());
    std::vector<TByteRange> changeable;
    for (const std::int32_t offset : {entry.First, entry.Second.value_or(entry.First)}) {
      const RecordHeader header{before[offset + 4], before[offset + 6], before[offset + 8],
                                before[offset + 9]};
      changeable.push_back({offset + 16, offset + header.MapPos() - 12});
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      const TByteRange at{static_cast<std::int64_t>(i), static_cast<std::int64_t>(i) + 1};
      EXPECT_TRUE(at.Intersects(changeable[0]) || at.Intersects(changeable[1])) << "byte " << i << " changed";
    }
  }
}

TEST(EntryImport, UntouchedTilesAndFittingPalettesKeepTheirBytes) {
  const TArchiveFile archive({EncodeRecord(Cells(3, 1, 2))}, 0);
  const std::vector<std::uint8_t> before = FileBytes(archive.Path());
  // Bit 15 of the palette words is not part of the colour; a fitting edit must keep it.
  std::vector<std::uint8_t> marked = before;
  const RecordHeader header{marked[4], marked[6], marked[8], marked[9]};
  for (int word = 0; word < 16 * header.TileCount; ++word) marked[header.PalettePos() + 2 * word + 1] |= 0x80;
  const TArchiveFile file({marked}, 0);
  TBitmap15 wanted = Shown(file, {0, {}});
  const Color15 existing = wanted.Row(0)[20];  // a colour of tile 1
  Paint(wanted, 16, 4, 16, 2, existing);
  ASSERT_EQ(Import(file, {0, {}}, wanted), "");
  const std::vector<std::uint8_t> after = FileBytes(file.Path());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool tile1Rows = i >= 16 + 128 * 4 && i < 16 + 128 * 6 && (i - 16) % 128 / 8 == 1;
    if (!tile1Rows) {
      EXPECT_EQ(after[i], marked[i]) << "byte " << i;
    }
  }
  EXPECT_TRUE(SamePixels(Shown(file, {0, {}}), wanted));
}

TEST(EntryImport, AnEditTheRecordCantHoldIsRefusedWithTheCellAndWhy) {
  // Tile data of 3 rows only: no tile has all 16 of its rows.
  TRecordFixture shortData = SizedRecord(3, 3, 2, 1);
  shortData.Map = {1, 1};
  shortData.MirrorPalettes();
  shortData.PatternTiles();
  // 16 tiles of data but 18 nonzero cells: tiles 16 and 17 are past TileCount.
  TRecordFixture pastCount = SizedRecord(16, 16, 9, 2);
  pastCount.Map.assign(18, 1);
  pastCount.MirrorPalettes();
  pastCount.PatternTiles();
  // No palette table at all: the palette read is the reserved bytes and the map.
  TRecordFixture noPalettes = SizedRecord(16, 0, 1, 1);
  noPalettes.Map = {1};
  noPalettes.PatternTiles();
  // 20 tiles of data for a sheet of 32 rows: rows 20 to 31 of tiles 16 to 19 are read from the palettes.
  TRecordFixture palettesAsData = SizedRecord(20, 20, 20, 1);
  palettesAsData.Map.assign(20, 1);
  palettesAsData.MirrorPalettes();
  palettesAsData.PatternTiles();
  palettesAsData.MapHeight = 2;
  palettesAsData.Map.resize(40, 0);
  struct Case {
    const char* Name;
    std::vector<std::vector<std::uint8_t>> Records;
    TEntryRecords Entry;
    std::function<void(TBitmap15&)> Edit;
    std::string Message;
  } cases[] = {
      {"a palette that is also read as tile data",
       {palettesAsData.Bytes()},
       {0, {}},
       [](TBitmap15& p) { p.Row(0)[0] ^= 1; },
       "cell (0, 0) shows tile 0, whose palette the record also reads as tile data of tile 16"},
      {"a black zero cell painted",
       {EncodeRecord(Cells(3, 2, 1, {4}))},
       {0, {}},
       [](TBitmap15& p) { p.Row(20)[17] = Color15Of(1, 1, 1); },
       "cell (1, 1) is an empty cell, which is always black"},
      {"a tile read past the tile data",
       {shortData.Bytes()},
       {0, {}},
       [](TBitmap15& p) { p.Row(0)[0] ^= 1; },
       "cell (0, 0) shows tile 0, which has no tile data of its own in the record"},
      {"a tile past TileCount",
       {pastCount.Bytes()},
       {0, {}},
       [](TBitmap15& p) { p.Row(17)[16 * 7 + 2] = Color15Of(3, 3, 3); },
       "cell (7, 1) shows tile 16, which has no tile data of its own in the record"},
      {"a tile whose palette is not in the table",
       {noPalettes.Bytes()},
       {0, {}},
       [](TBitmap15& p) { p.Row(5)[5] = Color15Of(3, 3, 3); },
       "cell (0, 0) shows tile 0, which has no palette of its own in the record"},
      {"a picture of another size",
       {EncodeRecord(Cells(3, 2, 1))},
       {0, {}},
       [](TBitmap15& p) { p = TBitmap15(32, 16); },
       "the picture is 32 x 16 pixels, but the entry's picture is 48 x 32"},
      {"the black strip beside a narrower left record",
       {EncodeRecord(Cells(1, 1, 2)), EncodeRecord(Cells(2, 1, 3))},
       {0, 1},
       [](TBitmap15& p) { p.Row(3)[20] = Color15Of(5, 5, 5); },
       "cell (1, 0) lies beside the left record's picture, where the pair shows black"},
      {"one record in both halves, edited in one",
       {EncodeRecord(Cells(2, 1, 4))},
       {0, 0},
       [](TBitmap15& p) { p.Row(3)[40] = Color15Of(5, 5, 5); },
       "cell (0, 0) is shown by both halves of the pair, which would have to differ"},
      {"a tile of 17 colours with --exact",
       {EncodeRecord(Cells(2, 1, 4))},
       {0, {}},
       [](TBitmap15& p) {
         for (int i = 0; i < 17; ++i) p.Row(i % 16)[i / 16 + 16] = Color15Of(i, 31 - i, 7);
       },
       "cell (1, 0) shows tile 1 in 21 colours; a tile holds 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TArchiveFile archive(c.Records, 16);
    TEntryRecords entry{archive.Offset(c.Entry.First), {}};
    if (c.Entry.Second) entry.Second = archive.Offset(*c.Entry.Second);
    const std::vector<std::uint8_t> before = FileBytes(archive.Path());
    TBitmap15 wanted = Shown(archive, entry);
    c.Edit(wanted);
    EXPECT_EQ(Import(archive, entry, wanted, /*exact=*/true), c.Message);
    EXPECT_EQ(FileBytes(archive.Path()), before);
  }
}

TEST(EntryImport, ATileOfMoreThan16ColoursIsReducedAndReported) {
  const TArchiveFile archive({EncodeRecord(Cells(2, 1, 4))}, 0);
  TBitmap15 wanted = Shown(archive, {0, {}});
  for (int i = 0; i < 32; ++i) wanted.Row(i % 16)[16 + i / 16] = Color15Of(i, 0, 31 - i);  // a ramp of 32 colours
  TEntryImport plan;
  {
    TArchiveEditor editor(archive.Path(), testing::kArchiveText);
    plan = PlanEntryImport(editor, {0, {}}, wanted, {}, /*exact=*/false);
    for (const TRecordBytes& record : plan.Records) editor.Plan(record);
    editor.Apply();
  }
  ASSERT_EQ(plan.Reductions.size(), 1u);
  const TColorReduction& r = plan.Reductions[0];
  EXPECT_EQ((std::vector<int>{r.Tile, r.Column, r.Row, r.Colors}), (std::vector<int>{1, 1, 0, 36}));
  EXPECT_GT(r.LargestError, 0);
  EXPECT_LE(r.LargestError, 4);
  // The untouched cell comes back exactly, the reduced one within the reported error.
  const TBitmap15 shown = Shown(archive, {0, {}});
  int largest = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const Color15 a = shown.Row(y)[x];
      const Color15 b = wanted.Row(y)[x];
      if (x < 16) {
        EXPECT_EQ(a, b);
      }
      for (const int shift : {0, 5, 10})
        largest = std::max(largest, std::abs((a >> shift & 31) - (b >> shift & 31)));
    }
  }
  EXPECT_EQ(largest, r.LargestError);
}

TEST(EntryImport, BytesThatAnotherRecordReadsStayAsTheyAre) {
  // The first record reads 16 palettes but keeps none: its palette 0 runs over its map into the next
  // record's header and first tile row.
  TRecordFixture reader = SizedRecord(16, 0, 1, 1);
  reader.Map = {1};
  reader.PatternTiles();
  const TArchiveFile archive({reader.Bytes(), EncodeRecord(Cells(2, 1, 6))}, 0);
  const TEntryRecords second{archive.Offset(1), {}};
  const TBitmap15 shown = Shown(archive, second);
  TArchiveEditor editor(archive.Path(), testing::kArchiveText);
  TByteUses others;
  others.Add(editor.ReadRecord(archive.Offset(0), false));
  TBitmap15 wanted = shown;
  wanted.Row(0)[0] = Color15Of(0, 31, 31);
  try {
    PlanEntryImport(editor, second, wanted, others, false);
    ADD_FAILURE() << "the shared bytes were accepted";
  } catch (const EImportRefusal& refusal) {
    EXPECT_STREQ(refusal.what(), "cell (0, 0) shows tile 0, whose bytes the record at offset 0 also reads");
  }
  // A tile whose bytes only its own record reads takes the edit.
  wanted = shown;
  wanted.Row(0)[16] = Color15Of(0, 31, 31);
  EXPECT_EQ(PlanEntryImport(editor, second, wanted, others, false).Outcome, EntryOutcome::Changed);
}

}  // namespace
}  // namespace quillmar

namespace quillmar {
namespace {

TEST(EntryImport, ChangesOfTwoRecordsInOneRunAreBothWritten) {
  // The first record's sheet is 4 bands high but holds one band of tiles: its reading runs on over the
  // second record's tiles, which it shows only in black.
  const TArchiveFile archive({EncodeRecord(Cells(1, 4, 2, {1, 2, 3})), EncodeRecord(Cells(2, 1, 5))}, 0);
  const TEntryRecords first{archive.Offset(0), {}};
  const TEntryRecords second{archive.Offset(1), {}};
  ASSERT_LT(archive.Offset(1), 16 + 128 * 64);
  TBitmap15 wantedSecond = Shown(archive, second);
  wantedSecond.Fill(0, 0, 16, 4, Color15Of(31, 0, 0));
  TBitmap15 wantedFirst = Shown(archive, first);
  wantedFirst.Fill(0, 0, 16, 4, Color15Of(0, 0, 31));
  {
    TArchiveEditor editor(archive.Path(), testing::kArchiveText);
    TRunProof proof;
    for (const auto& [entry, wanted] : {std::pair{second, wantedSecond}, std::pair{first, wantedFirst}}) {
      proof.Merge(editor, entry, PlanEntryImport(editor, entry, wanted, {}, false), "picture.bmp");
    }
    editor.Apply();
  }
  EXPECT_TRUE(SamePixels(Shown(archive, second), wantedSecond));
  EXPECT_TRUE(SamePixels(Shown(archive, first), wantedFirst));
}

}  // namespace
}  // namespace quillmar
