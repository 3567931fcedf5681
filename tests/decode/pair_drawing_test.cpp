// A pair drawn in one pass (RenderPair) leaves the sheet and the picture as the two calls at slot 0 and
// slot 1 do, whatever the bitmaps held before; a failure of either record stops where the two calls would.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "decode/record_encoder.h"
#include "disc/image_writer.h"
#include "platform/failures.h"
#include "support/record_fixture.h"

namespace quillmar {
namespace {

using testing::MakePicture;
using testing::SamePixels;
using testing::TArchiveFile;

// A picture of cells, some black, no two alike.
TBitmap15 CellPicture(int mapWidth, int mapHeight, int seed) {
  return MakePicture(16 * mapWidth, 16 * mapHeight, [=](int x, int y) -> Color15 {
    const int cx = x / 16, cy = y / 16;
    if ((cx * 7 + cy * 3 + seed) % 5 == 0) return 0;
    return static_cast<Color15>((((cx + 3 * cy + seed) & 31) << 10) | (((x + 2 * y) & 15) << 5) |
                                ((cy + seed) & 31));
  });
}

ArchiveLocation FileLocation(const TArchiveFile& archive) {
  return ArchiveLocation{archive.Path(), testing::kArchiveText, ArchiveForm::File, std::nullopt};
}

// What the bitmaps hold before the pair is drawn.
struct TBefore {
  const char* Name;
  int PictureWidth, PictureHeight, SheetHeight;  // pixels
};

constexpr TBefore kBefore[] = {
    {"nothing", 0, 0, 0},
    {"a larger earlier pair", 2 * 16 * 14, 16 * 7, 16 * 7},
    {"a smaller earlier picture", 16, 16, 16},
    {"a wide, low picture", 16 * 30, 16, 16},
};

struct TPairCase {
  const char* Name;
  int Width0, Height0, Width1, Height1;  // in cells
};

constexpr TPairCase kPairs[] = {
    {"equal sizes", 5, 2, 5, 2},
    {"a narrower first leaves a black strip", 10, 2, 12, 2},
    {"a wider first is cut", 12, 2, 10, 2},
    {"a lower first leaves black below", 4, 1, 4, 3},
    {"a higher first is cut", 4, 3, 4, 1},
    {"both sides differ", 3, 2, 6, 1},
    {"an empty first", 0, 2, 3, 2},
    {"an empty second", 3, 2, 0, 0},
};

void Prepare(const TBefore& before, TBitmap15& sheet, TBitmap15& picture) {
  sheet = TBitmap15(256, before.SheetHeight);
  sheet.Fill(0, 0, sheet.Width(), sheet.Height(), 0x1234);
  picture = TBitmap15(before.PictureWidth, before.PictureHeight);
  picture.Fill(0, 0, picture.Width(), picture.Height(), 0x7FFF);
}

// The message of the failure held.
std::string MessageOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Read one after the other while the archive is held alone, side by side while it is shared.
TEST(RenderPair, LeavesWhatTheCallsOfSlotZeroAndSlotOneLeave) {
  for (const TPairCase& c : kPairs) {
    const TArchiveFile archive({EncodeRecord(CellPicture(c.Width0, c.Height0, 1)),
                                EncodeRecord(CellPicture(c.Width1, c.Height1, 2))},
                               99);
    for (const TBefore& before : kBefore) {
      TBitmap15 expectedSheet, expectedPicture;
      Prepare(before, expectedSheet, expectedPicture);
      testing::Render(archive, archive.Offset(0), 0, expectedSheet, expectedPicture);
      testing::Render(archive, archive.Offset(1), 1, expectedSheet, expectedPicture);
      for (const ArchiveSharing sharing : {ArchiveSharing::Exclusive, ArchiveSharing::SharedRead}) {
        const std::string name = std::string(c.Name) + ", over " + before.Name +
                                 (sharing == ArchiveSharing::Exclusive ? ", held alone" : ", shared");
        TBitmap15 sheet, picture;
        Prepare(before, sheet, picture);
        const std::exception_ptr failure =
            RenderPair(FileLocation(archive), archive.Offset(0), archive.Offset(1), sheet, picture,
                       ArchiveAccess{sharing});
        ASSERT_EQ(failure, nullptr) << name << ": " << MessageOf(failure);
        EXPECT_TRUE(SamePixels(picture, expectedPicture)) << name;
        EXPECT_TRUE(SamePixels(sheet, expectedSheet)) << name << ": the sheet is the second record's";
      }
    }
  }
}

TEST(RenderPair, AFailingFirstChangesNothingAndAFailingSecondLeavesTheFirstAlone) {
  const TBitmap15 first = CellPicture(3, 2, 1);
  const TArchiveFile archive({EncodeRecord(first), EncodeRecord(CellPicture(5, 1, 2))}, 40);
  for (const TBefore& before : kBefore) {
    for (const ArchiveSharing sharing : {ArchiveSharing::Exclusive, ArchiveSharing::SharedRead}) {
      const std::string name =
          std::string(before.Name) + (sharing == ArchiveSharing::Exclusive ? ", held alone" : ", shared");
      TBitmap15 sheet, picture, expectedSheet, expectedPicture;
      Prepare(before, sheet, picture);
      Prepare(before, expectedSheet, expectedPicture);

      // The first record fails (and so would the second): its failure, and nothing drawn.
      try {
        (void)RenderPair(FileLocation(archive), -3, -4, sheet, picture, ArchiveAccess{sharing});
        ADD_FAILURE() << name << ": no failure";
      } catch (const EOffsetError& e) {
        EXPECT_STREQ(e.what(), "ｵﾌｾｯﾄ -3 は範囲外です") << name;
      }
      EXPECT_TRUE(SamePixels(picture, expectedPicture)) << name;
      EXPECT_TRUE(SamePixels(sheet, expectedSheet)) << name;

      // Only the second fails: the first is drawn at its own width, and the failure is handed back.
      const std::exception_ptr failure =
          RenderPair(FileLocation(archive), archive.Offset(0), -4, sheet, picture, ArchiveAccess{sharing});
      ASSERT_NE(failure, nullptr) << name;
      EXPECT_EQ(MessageOf(failure), "ｵﾌｾｯﾄ -4 は範囲外です") << name;
      testing::Render(archive, archive.Offset(0), 0, expectedSheet, expectedPicture);
      EXPECT_TRUE(SamePixels(picture, first)) << name;
      EXPECT_TRUE(SamePixels(sheet, expectedSheet)) << name;
    }
  }

  // No archive: the first record's opening fails, naming the archive as the drive shows it.
  const ArchiveLocation missing{archive.Path() + ".gone", testing::kArchiveText, ArchiveForm::File,
                                std::nullopt};
  TBitmap15 sheet, picture = first;
  EXPECT_THROW(
      {
        try {
          (void)RenderPair(missing, archive.Offset(0), archive.Offset(1), sheet, picture);
        } catch (const EFileOpenError& e) {
          EXPECT_STREQ(e.what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
          throw;
        }
      },
      EFileOpenError);
  EXPECT_TRUE(SamePixels(picture, first));
  EXPECT_TRUE(sheet.Empty());

  // The two readings can't both report a cut read to one place.
  bool cut = false;
  EXPECT_THROW((void)RenderPair(FileLocation(archive), archive.Offset(0), archive.Offset(1), sheet, picture,
                                ArchiveAccess{ArchiveSharing::SharedRead, false, &cut}),
               std::invalid_argument);
}

// Inside a disc image the archive is looked up at each opening; the pair is the same as from the file.
TEST(RenderPair, FromADiscImageIsThePairOfTheFile) {
  const TArchiveFile archive({EncodeRecord(CellPicture(4, 2, 1)), EncodeRecord(CellPicture(6, 3, 2))}, 2048);
  const testing::TTempDir dir;
  const std::string image =
      dir.Write("game.iso", MakeIsoImage({{"ALL.DAT", testing::ReadFileBytes(archive.Path())}}, "GAME"))
          .string();
  const ArchiveLocation inImage{image, image + "/ALL.DAT", ArchiveForm::Image, std::nullopt};
  TBitmap15 sheet, picture, expectedSheet, expectedPicture;
  ASSERT_EQ(
      RenderPair(FileLocation(archive), archive.Offset(0), archive.Offset(1), expectedSheet, expectedPicture),
      nullptr);
  ASSERT_EQ(RenderPair(inImage, archive.Offset(0), archive.Offset(1), sheet, picture), nullptr);
  EXPECT_TRUE(SamePixels(picture, expectedPicture));
  EXPECT_TRUE(SamePixels(sheet, expectedSheet));
}

}  // namespace
}  // namespace quillmar
