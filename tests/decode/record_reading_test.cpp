// How a record is read from the archive: which bytes, in which order and in how many reads, what a short
// archive gives, and how the reading fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <utility>

#include "decode/record_encoder.h"
#include "decode/render_record.h"
#include "disc/archive_hold.h"
#include "platform/failures.h"
#include "platform/read_stream.h"
#include "support/record_fixture.h"

namespace quillmar {
namespace {

using testing::TArchiveFile;
using testing::TReadCall;
using testing::TReadSpy;
using testing::TRecordFixture;

struct TReadOrderCase {
  const char* Name;
  std::int32_t Offset;
  int TileCount, PaletteCount, MapWidth, MapHeight;
  std::int64_t PalettesAt;
  std::size_t PaletteBytes;
  std::int64_t MapAt;
  std::size_t MapBytes;
};

class ReadOrder : public ::testing::TestWithParam<TReadOrderCase> {};

TEST_P(ReadOrder, HeaderBytesOneByOneThenPalettesRowsAndMap) {
  const TReadOrderCase& c = GetParam();
  TRecordFixture record;
  record.TileCount = c.TileCount;
  record.PaletteCount = c.PaletteCount;
  record.MapWidth = c.MapWidth;
  record.MapHeight = c.MapHeight;
  record.Reserved = 0xFF;  // a reserved byte beside a count must not widen it
  // Enough bytes behind the record that no read reaches the end of the archive.
  const TArchiveFile archive({record.Bytes()}, static_cast<std::size_t>(c.Offset),
                             std::vector<std::uint8_t>(16 * 128 * c.MapHeight + 64, 0));

  std::vector<TReadCall> expected = {{c.Offset + 4, 1},
                                     {c.Offset + 6, 1},
                                     {c.Offset + 8, 1},
                                     {c.Offset + 9, 1},
                                     {c.PalettesAt, c.PaletteBytes}};
  // The sheet's rows a band of 16 at a time.
  for (int b = 0; b < c.MapHeight; ++b) expected.push_back({c.Offset + 16 + 2048 * b, 2048});
  expected.push_back({c.MapAt, c.MapBytes});

  TBitmap15 sheet, picture;
  TReadSpy spy;
  Render(archive, c.Offset, 0, sheet, picture);
  EXPECT_EQ(spy.Calls, expected);
  EXPECT_EQ(sheet.Width(), 256);
  EXPECT_EQ(sheet.Height(), 16 * c.MapHeight);
  EXPECT_EQ(picture.Width(), 16 * c.MapWidth);
  EXPECT_EQ(picture.Height(), 16 * c.MapHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ReadOrder,
    ::testing::Values(
        // Palettes from 1000 + 16 + 384, the map behind the 96 palette bytes and the 12 reserved ones.
        TReadOrderCase{"ThreeTilesAt1000", 1000, 3, 3, 2, 1, 1400, 96, 1508, 4},
        // No palette table: the 64 bytes read as palettes run into the reserved bytes and the map.
        TReadOrderCase{"TwoTilesNoPaletteTable", 20, 2, 0, 1, 1, 20 + 272, 64, 20 + 284, 2},
        // Only as many palettes as tiles are read, but the map lies behind the whole table.
        TReadOrderCase{"MorePalettesThanTiles", 0, 1, 4, 1, 2, 144, 32, 16 + 128 + 128 + 12, 4},
        // The sheet has the map's height: 32 rows, not the 40 rows of tile data.
        TReadOrderCase{"SheetFollowsMapHeight", 5, 40, 40, 1, 2, 5 + 5136, 1280, 5 + 6428, 4},
        TReadOrderCase{"WideMap", 77, 16, 16, 255, 1, 77 + 2064, 512, 77 + 2588, 510}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ShortArchive, HeaderOfLastBytesReadsAsUnsignedAndTheRestAsZero) {
  // The archive ends after byte 9 of the record: four header bytes of 255, and nothing after them.
  const std::vector<std::uint8_t> header(10, 0xFF);
  const TArchiveFile archive({header}, 300);
  TBitmap15 sheet, picture;
  Render(archive, archive.Offset(), 0, sheet, picture);
  EXPECT_EQ(sheet.Width(), 256);
  EXPECT_EQ(sheet.Height(), 16 * 255);
  EXPECT_EQ(picture.Width(), 16 * 255);
  EXPECT_EQ(picture.Height(), 16 * 255);
  EXPECT_TRUE(testing::AllBlack(picture, 0, 0, picture.Width(), picture.Height()));
  EXPECT_TRUE(testing::AllBlack(sheet, 0, 0, sheet.Width(), sheet.Height()));
}

TEST(ShortArchive, OffsetAtOrPastTheEndGivesAPictureWithoutPixels) {
  const TArchiveFile archive({EncodeRecord(testing::MakePicture(32, 32, [](int, int) { return 0x1234; }))});
  for (const std::int32_t offset : {static_cast<std::int32_t>(std::filesystem::file_size(archive.Path())),
                                    std::int32_t{1} << 30, INT32_MAX}) {
    TBitmap15 sheet(256, 32), picture(32, 32);
    Render(archive, offset, 0, sheet, picture);
    EXPECT_EQ(sheet.Width(), 256) << offset;
    EXPECT_EQ(sheet.Height(), 0) << offset;
    EXPECT_EQ(picture.Width(), 0) << offset;
    EXPECT_EQ(picture.Height(), 0) << offset;
  }
}

// A record held in memory draws as the same record at the end of the archive, cut anywhere: in its header,
// its tile data, its palettes, its map, or whole; alone and as the right half of a pair.
TEST(RecordInMemory, DrawsAsTheArchiveEndingAtTheSameByte) {
  // Four colours per cell, different in every cell.
  const std::vector<std::uint8_t> record = EncodeRecord(testing::MakePicture(48, 32, [](int x, int y) {
    return static_cast<Color15>(0x421 * (x / 16 + 3 * (y / 16)) + (x + y) % 4 + 1);
  }));
  const TBitmap15 left =
      testing::MakePicture(32, 16, [](int x, int y) { return static_cast<Color15>(x + y); });
  for (const std::size_t cut : {std::size_t{0}, std::size_t{9}, std::size_t{10}, std::size_t{200},
                                record.size() - 40, record.size() - 3, record.size()}) {
    const std::vector<std::uint8_t> bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
    const TArchiveFile archive({bytes});
    for (const int slot : {0, 1}) {
      TBitmap15 fileSheet, filePicture = left, memorySheet, memoryPicture = left;
      Render(archive, archive.Offset(), slot, fileSheet, filePicture);
      RenderRecordFromMemory(bytes.data(), bytes.size(), slot, memorySheet, memoryPicture);
      EXPECT_TRUE(testing::SamePixels(memorySheet, fileSheet)) << "cut " << cut << ", slot " << slot;
      EXPECT_TRUE(testing::SamePixels(memoryPicture, filePicture)) << "cut " << cut << ", slot " << slot;
    }
  }
}

// Read through the one open that a command holds, a record draws as through an open of its own and tells
// the same of a map cut by the archive's end: small records (within the first block read ahead) and large
// ones (whose extent follows from the header), cut anywhere, alone and as the right half of a pair.
TEST(RecordThroughTheHold, DrawsAsThroughAnOpenOfItsOwn) {
  const auto cells = [](int x, int y) {
    return static_cast<Color15>((0x421 * (x / 16 + 3 * (y / 16)) + (x + y) % 4 + 1) & 0x7FFF);
  };
  const TBitmap15 left =
      testing::MakePicture(32, 16, [](int x, int y) { return static_cast<Color15>(x + y); });
  for (const auto& [width, height] : {std::pair{48, 32}, std::pair{256, 192}}) {
    const std::vector<std::uint8_t> record = EncodeRecord(testing::MakePicture(width, height, cells));
    for (const std::size_t cut : {std::size_t{9}, std::size_t{200}, std::size_t{5000}, record.size() - 40,
                                  record.size() - 3, record.size(), record.size() + 100}) {
      std::vector<std::uint8_t> bytes = record;
      bytes.resize(cut, 0x5A);  // a longer archive goes on with other bytes
      const TArchiveFile archive({bytes}, 64);
      const ArchiveLocation location{archive.Path(), "q:\\ALL.DAT", ArchiveForm::File, std::nullopt};
      const TArchiveHold hold(location);
      for (const int slot : {0, 1}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", cut " + std::to_string(cut) +
                     ", slot " + std::to_string(slot));
        TBitmap15 ownSheet, ownPicture = left, heldPicture = left;
        bool ownCut = false, heldCut = false;
        RenderRecord(location, archive.Offset(), slot, ownSheet, ownPicture,
                     {ArchiveSharing::SharedRead, /*ReadAhead=*/true, &ownCut});
        RenderPicture(hold, archive.Offset(), slot, heldPicture,
                      {ArchiveSharing::SharedRead, /*ReadAhead=*/true, &heldCut});
        EXPECT_TRUE(testing::SamePixels(heldPicture, ownPicture));
        EXPECT_EQ(heldCut, ownCut);
        EXPECT_EQ(heldCut, cut < record.size());
      }
    }
  }
}

// A second holder of the archive, as another program that has it open and locked.
class TLockHolder {
 public:
  explicit TLockHolder(const std::string& path) : Fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (Fd_ < 0 || ::flock(Fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "can't lock " << path;
  }
  ~TLockHolder() { ::close(Fd_); }

 private:
  int Fd_;
};

struct TFailureCase {
  const char* Name;
  std::int32_t Offset;
  int Slot;
  // The archive path to use, made from a good archive; may lock it through holder.
  std::function<std::string(const TArchiveFile&, std::unique_ptr<TLockHolder>& holder)> Setup;
  const char* Message;
};

class RenderFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(RenderFailure, LeavesSheetAndPictureAsTheyWere) {
  const TFailureCase& c = GetParam();
  const TArchiveFile archive(
      {EncodeRecord(testing::MakePicture(48, 32, [](int x, int y) { return x ^ y; }))});
  std::unique_ptr<TLockHolder> holder;
  const std::string path = c.Setup(archive, holder);
  const bool existed = std::filesystem::exists(path);

  TBitmap15 sheet(256, 48), picture(64, 16);
  sheet.Fill(0, 0, 256, 48, 0x1111);
  picture.Fill(0, 0, 64, 16, 0x2222);
  const TBitmap15 sheetBefore = sheet, pictureBefore = picture;
  try {
    RenderRecord(path, testing::kArchiveText, c.Offset, c.Slot, sheet, picture);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& failure) {
    EXPECT_STREQ(failure.what(), c.Message);
  }
  EXPECT_TRUE(testing::SamePixels(sheet, sheetBefore));
  EXPECT_TRUE(testing::SamePixels(picture, pictureBefore));
  EXPECT_EQ(std::filesystem::exists(path), existed) << "the archive was created";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RenderFailure,
    ::testing::Values(
        TFailureCase{"Missing", 0, 0, [](const TArchiveFile& a, auto&) { return a.Path() + ".none"; },
                     "ﾌｧｲﾙ q:\\ALL.DAT は開けません"},
        TFailureCase{"Folder", 0, 0,
                     [](const TArchiveFile& a, auto&) {
                       return std::filesystem::path(a.Path()).parent_path().string();
                     },
                     "ﾌｧｲﾙ q:\\ALL.DAT は開けません"},
        TFailureCase{"LockedByAnother", 0, 0,
                     [](const TArchiveFile& a, std::unique_ptr<TLockHolder>& holder) {
                       holder = std::make_unique<TLockHolder>(a.Path());
                       return a.Path();
                     },
                     "ﾌｧｲﾙ q:\\ALL.DAT は開けません"},
        // A negative offset is refused before the archive is looked at: a missing one gives no open error.
        TFailureCase{"NegativeOffset", -1, 0, [](const TArchiveFile& a, auto&) { return a.Path() + ".none"; },
                     "ｵﾌｾｯﾄ -1 は範囲外です"},
        TFailureCase{"MostNegativeOffset", INT32_MIN, 1,
                     [](const TArchiveFile& a, auto&) { return a.Path(); }, "ｵﾌｾｯﾄ -2147483648 は範囲外です"},
        TFailureCase{"SlotTwo", 0, 2, [](const TArchiveFile& a, auto&) { return a.Path(); },
                     "slot must be 0 or 1"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RenderFailure, ReadErrorAnywhereInTheRecordLeavesBothBitmapsAndClosesTheArchive) {
  // A record of 2 x 2 cells: reads 1-4 are the header, 5 the palettes, 6 and 7 the sheet's two bands, 8 the
  // map.
  const TArchiveFile archive(
      {EncodeRecord(testing::MakePicture(32, 32, [](int x, int y) { return (x + y) % 5 + 1; }))}, 40);
  const TArchiveFile earlier({EncodeRecord(testing::MakePicture(48, 32, [](int x, int) { return x; }))});
  for (const int failAt : {1, 4, 5, 6, 7, 8}) {
    TBitmap15 sheet, picture;
    Render(earlier, 0, 0, sheet, picture);
    const TBitmap15 sheetBefore = sheet, pictureBefore = picture;
    {
      TReadSpy spy;
      spy.FailAt = failAt;
      try {
        Render(archive, archive.Offset(), failAt % 2, sheet, picture);
        ADD_FAILURE() << "no failure at read " << failAt;
      } catch (const EInOutError& failure) {
        EXPECT_STREQ(failure.what(), "I/O ｴﾗｰ (5)") << failAt;
        EXPECT_EQ(failure.ErrorCode(), 5) << failAt;
      }
      EXPECT_EQ(spy.Calls.size(), static_cast<std::size_t>(failAt));
    }
    EXPECT_TRUE(testing::SamePixels(sheet, sheetBefore)) << failAt;
    EXPECT_TRUE(testing::SamePixels(picture, pictureBefore)) << failAt;
    EXPECT_NO_THROW(TReadStream(archive.Path(), "x")) << "archive left open after read " << failAt;
  }
}

}  // namespace
}  // namespace quillmar
