// The proof of a whole run: what will be written is decoded for every picture that reads a changed byte,
// and a change that would leave any of them other than wanted is refused and taken back.
#include "import/run_proof.h"

#include <gtest/gtest.h>

#include "decode/record_encoder.h"
#include "decode/support/record_fixture.h"
#include "import/import_refusal.h"
#include "platform/color_channels.h"

namespace quillmar {
namespace {

using testing::MakePicture;
using testing::SamePixels;
using testing::SizedRecord;
using testing::TArchiveFile;
using testing::TRecordFixture;

TBitmap15 Cells(int cells, int rows, int seed) {
  return MakePicture(16 * cells, 16 * rows, [&](int x, int y) -> Color15 {
    return Color15Of((seed + x / 16) % 32, (x / 4 + y / 4) % 4 * 8, (3 * seed + 1) % 32);
  });
}

// Three records: the first reads 16 palettes but keeps none, so that its palette 0 is the second record's
// header and first tile row; the second and third are plain.
class RunProof : public ::testing::Test {
 protected:
  static std::vector<std::vector<std::uint8_t>> Records() {
    TRecordFixture reader = SizedRecord(16, 0, 1, 1);
    reader.Map = {1};
    reader.PatternTiles();
    return {reader.Bytes(), EncodeRecord(Cells(2, 1, 6)), EncodeRecord(Cells(1, 1, 3))};
  }
  const TArchiveFile Archive{Records(), 0};
  const std::int32_t Reader = Archive.Offset(0);
  const std::int32_t Second = Archive.Offset(1);
  const std::int32_t Third = Archive.Offset(2);

  // The entry's picture as the viewer draws it, while no editor holds the archive.
  TBitmap15 Drawn(const TEntryRecords& entry) const {
    TBitmap15 sheet;
    TBitmap15 picture;
    RenderRecord(Archive.Path(), testing::kArchiveText, entry.First, 0, sheet, picture);
    if (entry.Second) RenderRecord(Archive.Path(), testing::kArchiveText, *entry.Second, 1, sheet, picture);
    return picture;
  }
  // The second record with the top left pixel of tile 0 changed, planned without knowing who else reads
  // its bytes (as for a reference given alone).
  TEntryImport PlanOfSecond(const TArchiveEditor& editor) const {
    TBitmap15 wanted = EntryPicture(editor, {Second, {}});
    wanted.Row(0)[0] = Color15Of(0, 31, 31);
    return PlanEntryImport(editor, {Second, {}}, wanted, {}, false);
  }
};

TEST_F(RunProof, AChangeThatAltersAKeptRecordIsRefusedAndTakenBack) {
  const TBitmap15 readerBefore = Drawn({Reader, {}});
  {
    TArchiveEditor editor(Archive.Path(), testing::kArchiveText);
    TRunProof proof;
    proof.Keep(editor.ReadRecord(Reader, false));
    try {
      proof.Merge(editor, {Second, {}}, PlanOfSecond(editor), "second.bmp (1.2)");
      ADD_FAILURE() << "was merged";
    } catch (const EImportRefusal& refusal) {
      EXPECT_STREQ(refusal.what(), "it would change the picture of the record at offset 0 at cell (0, 0)");
    }
    EXPECT_FALSE(editor.HasPlan());
  }
  EXPECT_TRUE(SamePixels(Drawn({Reader, {}}), readerBefore));
}

TEST_F(RunProof, AChangeThatAltersAnEntryChangedBeforeIsRefusedAndThatEntryStays) {
  // The pair third&reader shows the reader on the right; its left half is edited first.
  const TEntryRecords pair{Third, Reader};
  TBitmap15 pairWanted = Drawn(pair);
  pairWanted.Fill(2, 2, 3, 3, Color15Of(31, 0, 0));
  const TBitmap15 secondBefore = Drawn({Second, {}});
  {
    TArchiveEditor editor(Archive.Path(), testing::kArchiveText);
    TRunProof proof;
    proof.Merge(editor, pair, PlanEntryImport(editor, pair, pairWanted, {}, false), "pair.bmp (2.1)");
    try {
      proof.Merge(editor, {Second, {}}, PlanOfSecond(editor), "second.bmp (1.2)");
      ADD_FAILURE() << "was merged";
    } catch (const EImportRefusal& refusal) {
      EXPECT_STREQ(refusal.what(), "it would change the picture of pair.bmp (2.1) at cell (1, 0)");
    }
    editor.Apply();
  }
  EXPECT_TRUE(SamePixels(Drawn(pair), pairWanted));
  EXPECT_TRUE(SamePixels(Drawn({Second, {}}), secondBefore));
}

TEST_F(RunProof, APlanWhoseMergedBytesDoNotGiveItsPictureIsRefused) {
  TArchiveEditor editor(Archive.Path(), testing::kArchiveText);
  TRunProof proof;
  // New bytes for the third record that claim to show the picture it shows now.
  TEntryImport plan;
  plan.Before = {editor.ReadRecord(Third, true)};
  plan.Records = plan.Before;
  plan.Records[0].Bytes[16 + 128 * 2 + 1] ^= 0x11;  // pixels (2, 2) and (3, 2) of tile 0
  plan.Expected = EntryPicture(editor, {Third, {}});
  try {
    proof.Merge(editor, {Third, {}}, plan, "third.bmp (1.3)");
    ADD_FAILURE() << "was merged";
  } catch (const EImportRefusal& refusal) {
    EXPECT_STREQ(refusal.what(), "cell (0, 0) does not come back from the bytes that would be written");
  }
  EXPECT_FALSE(editor.HasPlan());
}

}  // namespace
}  // namespace quillmar
