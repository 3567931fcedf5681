// An archive that changes between two draws, as a disc swapped or a file rewritten between two selections:
// the second draw reads what the archive holds then, never what the first one saw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "decode/archive_builder.h"
#include "decode/record_encoder.h"
#include "decode/render_record.h"
#include "decode/support/record_fixture.h"
#include "platform/bitmap15.h"
#include "platform/failures.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::kArchiveText;
using testing::SamePixels;
using testing::TTempDir;

// A picture of whole cells, each with at most 16 colours that follow its place and the seed, so that two
// pictures of different seeds differ in every cell.
TBitmap15 CellPicture(int cellsWide, int cellsHigh, int seed) {
  TBitmap15 picture(16 * cellsWide, 16 * cellsHigh);
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      const int cell = (y / 16) * cellsWide + x / 16;
      picture.Row(y)[x] =
          static_cast<Color15>(((cell + seed) & 31) << 10 | ((x + y) & 15) << 5 | (seed & 31));
    }
  }
  return picture;
}

// The archive of one record behind 100 bytes; the record begins at kOffset.
constexpr std::int32_t kOffset = 100;
std::string ArchiveOf(const TBitmap15& picture) {
  const TArchiveImage image = BuildArchive({EncodeRecord(picture)}, kOffset);
  return std::string(image.Bytes.begin(), image.Bytes.end());
}

struct TChangeCase {
  const char* Name;
  int SecondSlot;
  // Changes the archive at path, which holds the record of First().
  std::function<void(const TTempDir&, const fs::path&)> Change;
  // The picture the second draw must leave, given the first draw's picture; unused when Failure is set.
  std::function<TBitmap15(const TBitmap15& first)> Expected;
  const char* Failure = nullptr;
};

const TBitmap15& First() {
  static const TBitmap15 picture = CellPicture(2, 1, 1);
  return picture;
}
const TBitmap15& Other() {
  static const TBitmap15 picture = CellPicture(3, 2, 7);
  return picture;
}

// The first record with its second map cell cut off the end of the archive: that cell reads as zero, black.
TBitmap15 FirstWithoutItsLastCell(const TBitmap15&) {
  TBitmap15 picture = First();
  picture.Fill(16, 0, 16, 16, 0);
  return picture;
}

// A pair of the first draw's picture on the left and the other record on the right.
TBitmap15 PairWithOther(const TBitmap15& first) {
  TBitmap15 pair(2 * Other().Width(), Other().Height());
  pair.CopyRect(0, 0, first, 0, 0, first.Width(), first.Height());
  pair.CopyRect(Other().Width(), 0, Other(), 0, 0, Other().Width(), Other().Height());
  return pair;
}

class ArchiveChange : public ::testing::TestWithParam<TChangeCase> {};

TEST_P(ArchiveChange, SecondDrawReadsTheArchiveAnew) {
  const TChangeCase& c = GetParam();
  TTempDir dir;
  const fs::path path = dir.Write("ALL.DAT", ArchiveOf(First()));
  TBitmap15 sheet, picture;
  RenderRecord(path.string(), kArchiveText, kOffset, 0, sheet, picture);
  ASSERT_TRUE(SamePixels(picture, First()));
  const TBitmap15 firstPicture = picture;

  c.Change(dir, path);
  if (c.Failure) {
    try {
      RenderRecord(path.string(), kArchiveText, kOffset, c.SecondSlot, sheet, picture);
      ADD_FAILURE() << "no failure";
    } catch (const EFailure& failure) {
      EXPECT_STREQ(failure.what(), c.Failure);
    }
    EXPECT_TRUE(SamePixels(picture, firstPicture)) << "a failed draw changed the picture";
    return;
  }
  RenderRecord(path.string(), kArchiveText, kOffset, c.SecondSlot, sheet, picture);
  EXPECT_TRUE(SamePixels(picture, c.Expected(firstPicture)));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ArchiveChange,
    ::testing::Values(
        TChangeCase{"ReplacedByAnotherFile", 0,
                    [](const TTempDir& d, const fs::path& p) {
                      fs::rename(d.Write("new.dat", ArchiveOf(Other())), p);
                    },
                    [](const TBitmap15&) { return Other(); }},
        TChangeCase{"RewrittenInPlace", 0,
                    [](const TTempDir& d, const fs::path&) { d.Write("ALL.DAT", ArchiveOf(Other())); },
                    [](const TBitmap15&) { return Other(); }},
        TChangeCase{"ReplacedBeforeThePairsSecondHalf", 1,
                    [](const TTempDir& d, const fs::path& p) {
                      fs::rename(d.Write("new.dat", ArchiveOf(Other())), p);
                    },
                    &PairWithOther},
        TChangeCase{"ShrunkIntoTheMap", 0,
                    [](const TTempDir&, const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 2); },
                    &FirstWithoutItsLastCell},
        TChangeCase{"ShrunkToBeforeTheRecord", 0,
                    [](const TTempDir&, const fs::path& p) { fs::resize_file(p, kOffset); },
                    [](const TBitmap15&) { return TBitmap15(); }},
        TChangeCase{"Removed", 0, [](const TTempDir&, const fs::path& p) { fs::remove(p); }, nullptr,
                    "ﾌｧｲﾙ q:\\ALL.DAT は開けません"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace quillmar
