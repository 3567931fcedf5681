// Archive bytes drawn as the window draws them while the user browses: a pair, the first record at slot 0 and
// the second at slot 1 beside it, perhaps after the second record alone and perhaps followed by the first
// alone again.
//
// Input: bytes 0-3 and 4-7 are the two offsets A and B (little-endian), byte 8 the mode, byte 9 the read
// (counted from 1 over all draws) that fails with EIO, 0 for none, byte 10 how the draws meet the archive
// (bit 0 read ahead, bit 1 shared with other readers); the rest is ALL.DAT.
// Mode bit 0: the offsets as they are, negative and far ones too; otherwise folded into the archive and the
// 16 bytes behind it. Bit 1: draw B alone before the pair. Bit 5: draw A alone after it.
// An input whose maps have more than 256 cells, or more than 16 rows, is passed over: every map row costs a
// band of 16 tiles in the sheet, however narrow the map, and a picture as large as a record can make takes a
// thousand times longer than a common one; a few of them in the corpus slow the whole search to a crawl.
// Those sizes are drawn by the replay-only inputs, which the replay program runs in every build.
//
// Every draw either succeeds, with a sheet and a picture of the sizes its header gives, or fails with the
// failure its cause calls for, leaving both bitmaps as they were; the archive is closed after every draw.
// A picture drawn without its sheet, as the export draws, is the same picture.
// What a draw leaves depends on nothing but the record and, at slot 1, the picture before it: the sheet and
// a slot-0 picture are those of the record drawn alone into new bitmaps, exclusively and without reading
// ahead, and at slot 1 the left half keeps the earlier picture while the right half is the record's picture.
// Reading ahead may give up a block that a read error met and read the record's bytes anew, so there a
// failed read may end in a good draw.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "decode/archive_builder.h"
#include "decode/record_encoder.h"
#include "decode/render_record.h"
#include "fuzz_support.h"
#include "platform/bitmap15.h"
#include "platform/failures.h"
#include "platform/read_stream.h"
#include "platform/sys_io.h"

namespace quillmar::fuzz {
namespace {

constexpr std::size_t kControlBytes = 11;
constexpr int kMostCellsOfAFuzzedMap = 256;
constexpr int kMostRowsOfAFuzzedMap = 16;
constexpr const char* kArchiveText = "q:\\ALL.DAT";

int gReads = 0;
int gFailAt = 0;
bool gFailed = false;
ArchiveAccess gAccess;

ssize_t CountingRead(int fd, void* buffer, std::size_t count) {
  if (++gReads == gFailAt) {
    gFailed = true;
    errno = EIO;
    return -1;
  }
  return ::read(fd, buffer, count);
}

struct TArchiveView {
  const std::uint8_t* Bytes;
  std::size_t Size;
  // The byte at an absolute position; what the archive doesn't hold reads as 0.
  int At(std::int64_t position) const {
    return position >= 0 && static_cast<std::uint64_t>(position) < Size ? Bytes[position] : 0;
  }
};

std::int32_t OffsetFrom(const std::uint8_t* bytes, bool raw, std::size_t archiveSize) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  if (!raw) value = static_cast<std::uint32_t>(value % (static_cast<std::uint64_t>(archiveSize) + 17));
  return static_cast<std::int32_t>(value);
}

QUILLMAR_FUZZ_NO_COVERAGE bool SameBitmap(const TBitmap15& a, const TBitmap15& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && a.BitsSize() == b.BitsSize() &&
         (a.BitsSize() == 0 || std::memcmp(a.Bits(), b.Bits(), a.BitsSize()) == 0);
}

// The pictures of records are multiples of 16 pixels wide, so their memory holds pixels only.
QUILLMAR_FUZZ_NO_COVERAGE bool NoBit15(const TBitmap15& bitmap) {
  std::uint64_t all = 0;
  for (std::size_t i = 0; i + 8 <= bitmap.BitsSize(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bitmap.Bits() + i, 8);
    all |= word;
  }
  return (all & 0x8000800080008000u) == 0;
}

// The left half of a pair: the first picture at its top-left corner, black where it doesn't reach.
QUILLMAR_FUZZ_NO_COVERAGE bool LeftHalfKeeps(const TBitmap15& pair, const TBitmap15& first) {
  const std::size_t half = static_cast<std::size_t>(pair.Width() / 2);
  const std::size_t kept = std::min(half, static_cast<std::size_t>(first.Width()));
  const std::vector<Color15> black(half, 0);
  for (int y = 0; y < pair.Height(); ++y) {
    const Color15* row = pair.Row(y);
    const std::size_t from = y < first.Height() ? kept : 0;
    if (from > 0 && std::memcmp(row, first.Row(y), sizeof(Color15) * from) != 0) return false;
    if (half > from && std::memcmp(row + from, black.data(), sizeof(Color15) * (half - from)) != 0)
      return false;
  }
  return true;
}

// The right half of a pair: the second picture whole.
QUILLMAR_FUZZ_NO_COVERAGE bool RightHalfIs(const TBitmap15& pair, const TBitmap15& second) {
  const int half = pair.Width() / 2;
  if (second.Width() != half || second.Height() != pair.Height()) return false;
  for (int y = 0; y < pair.Height(); ++y) {
    if (half > 0 && std::memcmp(pair.Row(y) + half, second.Row(y), sizeof(Color15) * half) != 0) return false;
  }
  return true;
}

bool ArchiveClosed(const std::string& path) {
  try {
    TReadStream again(path, kArchiveText);
  } catch (const EFileOpenError&) {
    return false;
  }
  return true;
}

// A record drawn alone into new bitmaps, before any read is made to fail.
struct TAlone {
  TBitmap15 Sheet, Picture;
};

TAlone DrawAlone(const std::string& path, std::int32_t offset) {
  TAlone alone;
  if (offset < 0) return alone;
  RenderRecord(path, kArchiveText, offset, 0, alone.Sheet, alone.Picture);
  Check(NoBit15(alone.Sheet) && NoBit15(alone.Picture), "a pixel has bit 15 set");
  return alone;
}

// One draw, checked; true when it drew.
bool Draw(const std::string& path, const TArchiveView& archive, std::int32_t offset, const TAlone& alone,
          int slot, TBitmap15& sheet, TBitmap15& picture) {
  const bool mayFail = offset < 0 || gFailAt > gReads;
  std::optional<TBitmap15> sheetBefore, pictureBefore;
  if (mayFail) sheetBefore = sheet;
  if (mayFail || slot == 1) pictureBefore = picture;
  gFailed = false;
  try {
    RenderRecord(path, kArchiveText, offset, slot, sheet, picture, gAccess);
  } catch (const EFailure& failure) {
    Check(mayFail, "a draw failed that had no cause to");
    Check(SameBitmap(sheet, *sheetBefore) && SameBitmap(picture, *pictureBefore),
          "a failed draw changed the sheet or the picture");
    Check(ArchiveClosed(path), "a failed draw left the archive open");
    if (offset < 0) {
      Check(dynamic_cast<const EOffsetError*>(&failure) != nullptr,
            "a negative offset failed with another kind");
    } else {
      const auto* io = dynamic_cast<const EInOutError*>(&failure);
      Check(io != nullptr && gFailed, "a draw failed with no failing read");
      Check(io->ErrorCode() == 5 && std::string(failure.what()) == "I/O ｴﾗｰ (5)", "wrong read failure");
    }
    return false;
  }
  Check(offset >= 0, "a negative offset was drawn");
  Check(!gFailed || gAccess.ReadAhead, "a failing read went unnoticed");
  Check(ArchiveClosed(path), "a draw left the archive open");
  const int mapWidth = archive.At(std::int64_t{offset} + 8);
  const int mapHeight = archive.At(std::int64_t{offset} + 9);
  Check(sheet.Width() == 256 && sheet.Height() == 16 * mapHeight,
        "the sheet's size doesn't follow the header");
  Check(picture.Width() == 16 * mapWidth * (slot + 1) && picture.Height() == 16 * mapHeight,
        "the picture's size doesn't follow the header");

  Check(SameBitmap(sheet, alone.Sheet), "the sheet differs from the record's drawn alone");
  if (slot == 0) {
    Check(SameBitmap(picture, alone.Picture), "the picture differs from the record's drawn alone");
  } else {
    Check(LeftHalfKeeps(picture, *pictureBefore), "the left half of a pair lost the earlier picture");
    Check(RightHalfIs(picture, alone.Picture),
          "the right half of a pair differs from the record drawn alone");
  }
  return true;
}

// A picture drawn without its sheet from the archive's bytes is the picture drawn from the sheet, at slot 0
// and at slot 1 beside before.
void CheckDrawnWithoutSheet(const TArchiveView& archive, std::int32_t offset, int slot,
                            const TBitmap15& before) {
  if (offset < 0) return;
  const std::size_t at = std::min(static_cast<std::size_t>(offset), archive.Size);
  TBitmap15 sheet, fromSheet = before, direct = before;
  RenderRecordFromMemory(archive.Bytes + at, archive.Size - at, slot, sheet, fromSheet);
  RenderPictureFromMemory(archive.Bytes + at, archive.Size - at, slot, direct);
  Check(SameBitmap(direct, fromSheet),
        "a picture drawn without its sheet differs from the one drawn from it");
}

constexpr int kRaw = 1, kBefore = 2, kAfter = 0x20;

std::string Input(std::int32_t first, std::int32_t second, int mode, const std::string& archiveBytes,
                  int failAt = 0, int access = 0) {
  std::string in;
  PutU32(in, static_cast<std::uint32_t>(first));
  PutU32(in, static_cast<std::uint32_t>(second));
  in.push_back(static_cast<char>(mode));
  in.push_back(static_cast<char>(failAt));
  in.push_back(static_cast<char>(access));
  return in + archiveBytes;
}

// A picture whose cells have 16 colours each, and black cells that become empty map cells.
TBitmap15 CellPicture(int cellsWide, int cellsHigh, int blackEvery) {
  TBitmap15 bitmap(16 * cellsWide, 16 * cellsHigh);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      const int cell = (y / 16) * cellsWide + x / 16;
      const bool black = blackEvery > 0 && cell % blackEvery == blackEvery - 1;
      bitmap.Row(y)[x] =
          black ? 0 : static_cast<Color15>((cell & 31) << 10 | ((x + y) & 15) << 5 | ((cell * 7) & 31));
    }
  }
  return bitmap;
}

}  // namespace

std::vector<std::string> SeedInputs() {
  const TArchiveImage archive =
      BuildArchive({EncodeRecord(CellPicture(2, 2, 0)), EncodeRecord(CellPicture(5, 3, 3)),
                    EncodeRecord(CellPicture(3, 4, 2)), EncodeRecord(CellPicture(17, 1, 5)),
                    EncodeRecord(CellPicture(3, 4, 3)), EncodeRecord(CellPicture(1, 16, 4))},
                   7);
  const std::string bytes(archive.Bytes.begin(), archive.Bytes.end());
  const auto& at = archive.Offsets;
  std::vector<std::string> seeds = {
      Input(at[0], at[0], 0, bytes),                       // a pair of one record
      Input(at[1], at[2], kBefore | kAfter, bytes),        // a wider first record
      Input(at[2], at[1], kAfter, bytes),                  // a narrower first record
      Input(at[3], at[0], 0, bytes),                       // much wider, then small
      Input(at[2], at[4], kBefore | kAfter, bytes),        // records of one size, black in other cells
      Input(at[5], at[3], kBefore, bytes),                 // as many rows as a fuzzed map has, then one
      Input(at[1] + 3, at[2] - 1, 0, bytes),               // offsets that miss the records
      Input(-1, at[0], kRaw, bytes),                       // a negative offset
      Input(at[0], 0x7FFFFFFF, kRaw | kBefore, bytes),     // far beyond the end
      Input(at[1], at[2], kBefore, bytes, 3),              // a header read fails
      Input(at[0], at[2], kAfter, bytes, 22),              // the map read of the first record fails
      Input(at[1], at[2], kAfter, bytes, 100),             // a sheet row of the second record fails
      Input(at[1], at[2], kBefore | kAfter, bytes, 0, 3),  // read ahead, shared
      Input(at[3], at[1], kAfter, bytes, 2, 1),            // read ahead, the block's read fails
  };
  return seeds;
}

std::vector<std::string> ReplayOnlyInputs() {
  // Header fields of 255 in the last bytes of the archive, drawn as a pair, and a map of more cells than the
  // 16384 that a store of fixed size would hold.
  std::string last = std::string(40, '\x11') + std::string(10, '\xFF');
  std::string wide(16, '\0');
  wide[4] = 2, wide[8] = '\xFF', wide[9] = 70;
  // Records of 1,200 and 800 cells drawn as a pair: read as the records ask with a read failing in mid-sheet,
  // and read ahead, shared. A record holds at most 240 tiles, so below five rows of cells they are black.
  TBitmap15 first = CellPicture(40, 30, 4), second = CellPicture(40, 20, 3);
  first.Fill(0, 80, first.Width(), first.Height(), 0);
  second.Fill(0, 80, second.Width(), second.Height(), 0);
  const TArchiveImage large = BuildArchive({EncodeRecord(first), EncodeRecord(second)}, 3);
  const std::string largeBytes(large.Bytes.begin(), large.Bytes.end());
  return {Input(40, 40, kBefore | kAfter, last, 0, 1), Input(0, 0, kAfter, wide),
          Input(large.Offsets[0], large.Offsets[1], kBefore | kAfter, largeBytes, 200),
          Input(large.Offsets[0], large.Offsets[1], kBefore | kAfter, largeBytes, 0, 3)};
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  std::uint8_t control[kControlBytes] = {};
  const std::size_t controlSize = size < kControlBytes ? size : kControlBytes;
  if (controlSize > 0) std::memcpy(control, data, controlSize);
  const TArchiveView archive{data + controlSize, size - controlSize};
  const int mode = control[8];
  const std::int32_t first = OffsetFrom(control, mode & 1, archive.Size);
  const std::int32_t second = OffsetFrom(control + 4, mode & 1, archive.Size);
  if (!ReplayingSlowInputs()) {
    for (const std::int64_t offset : {std::int64_t{first}, std::int64_t{second}}) {
      const int mapWidth = archive.At(offset + 8), mapHeight = archive.At(offset + 9);
      if (mapWidth * mapHeight > kMostCellsOfAFuzzedMap || mapHeight > kMostRowsOfAFuzzedMap) return -1;
    }
  }
  static const std::string path = ScratchFolder() + "/ALL.DAT";
  WriteWholeFile(path, archive.Bytes, archive.Size);

  const TAlone aloneA = DrawAlone(path, first);
  const TAlone aloneB = DrawAlone(path, second);
  CheckDrawnWithoutSheet(archive, first, 0, TBitmap15());
  CheckDrawnWithoutSheet(archive, second, 1, aloneA.Picture);

  gReads = 0;
  gFailAt = control[9];
  gAccess.ReadAhead = control[10] & 1;
  gAccess.Sharing = control[10] & 2 ? ArchiveSharing::SharedRead : ArchiveSharing::Exclusive;
  TSysIo counting = SysIo();
  counting.Read = &CountingRead;
  TSysIoOverride io(counting);
  TBitmap15 sheet, picture;
  if ((mode & 2) && !Draw(path, archive, second, aloneB, 0, sheet, picture)) return 0;
  if (!Draw(path, archive, first, aloneA, 0, sheet, picture)) return 0;
  if (!Draw(path, archive, second, aloneB, 1, sheet, picture)) return 0;
  if (mode & 0x20) Draw(path, archive, first, aloneA, 0, sheet, picture);
  return 0;
}
