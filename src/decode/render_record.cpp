#include "decode/render_record.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "decode/picture_composer.h"
#include "decode/record_header.h"
#include "decode/tile_sheet.h"
#include "disc/archive_stream.h"
#include "platform/failures.h"

namespace quillmar {
namespace {

// One header byte at an absolute position; a byte the archive does not deliver reads as 0.
template <class TSource>
std::uint8_t ReadHeaderByte(TSource& stream) {
  std::uint8_t value = 0;
  return stream.Read(&value, 1) == 1 ? value : 0;
}

// Everything read from one record, held apart from the caller's bitmaps until every read has succeeded.
struct TRecordContent {
  RecordHeader Header;
  TBitmap15 Sheet;
  std::vector<std::uint8_t> Map;
  // For a picture drawn without its sheet: the sheet's rows as read, and their palettes.
  std::unique_ptr<std::uint8_t[]> SheetBytes;
  std::unique_ptr<TPaletteStore> Palettes;
};

// Whether the caller takes the tile sheet, or only the picture.
enum class SheetUse { Kept, Skipped };

// The bytes of one record held in memory, read as the archive reads them: past their end nothing is
// delivered.
class TMemoryRecord {
 public:
  TMemoryRecord(const std::uint8_t* bytes, std::size_t size) : Bytes_(bytes), Size_(size) {}
  void Seek(std::int64_t position) { Position_ = position; }
  std::size_t Read(void* buffer, std::size_t count) {
    if (Position_ < 0 || static_cast<std::uint64_t>(Position_) >= Size_) return 0;
    const std::size_t got = std::min(count, Size_ - static_cast<std::size_t>(Position_));
    if (got == 0) return 0;  // an empty store may have no buffer at all
    std::memcpy(buffer, Bytes_ + Position_, got);
    Position_ += static_cast<std::int64_t>(got);
    return got;
  }

 private:
  const std::uint8_t* Bytes_;
  std::size_t Size_;
  std::int64_t Position_ = 0;
};

// A reader of the held archive reads ahead as far as a small record reaches; a larger one's extent follows
// from its header.
constexpr std::size_t kFirstReadAhead = 4096;
// A record's extent past this is read in the usual blocks.
constexpr std::int64_t kMostReadAhead = 1 << 20;

// The bytes from a record's start that its reads reach: the palettes, the sheet rows (which may read on
// into what follows the tile data) and the map.
std::int64_t RecordExtent(const RecordHeader& header) {
  return std::max({header.PalettePos() + std::int64_t{kPaletteBytes} * header.TileCount,
                   kRecordHeaderSize + std::int64_t{kSheetRowBytes} * header.SheetRows(),
                   header.MapPos() + std::int64_t{2} * header.MapCells()});
}

// The source reads ahead at positions that it is told (TReadStream).
template <class TSource>
concept ReadsAheadWhereTold = requires(TSource& source) {
  source.ReadAheadAt(std::int64_t{}, std::size_t{});
};

// Reads from the archive stream or from a record in memory, the same way for both.
template <class TSource>
TRecordContent ReadRecord(TSource& stream, std::int64_t offset, SheetUse use = SheetUse::Kept) {
  TRecordContent content;
  RecordHeader& header = content.Header;
  if constexpr (ReadsAheadWhereTold<TSource>) stream.ReadAheadAt(offset, kFirstReadAhead);
  stream.Seek(offset + kTileCountAt);
  header.TileCount = ReadHeaderByte(stream);
  stream.Seek(offset + kPaletteCountAt);
  header.PaletteCount = ReadHeaderByte(stream);
  stream.Seek(offset + kMapWidthAt);
  header.MapWidth = ReadHeaderByte(stream);
  header.MapHeight = ReadHeaderByte(stream);
  if constexpr (ReadsAheadWhereTold<TSource>) {
    const std::int64_t extent = RecordExtent(header);
    if (extent > static_cast<std::int64_t>(kFirstReadAhead) && extent <= kMostReadAhead) {
      stream.ReadAheadAt(offset, static_cast<std::size_t>(extent));
    }
  }

  // As many palettes as tiles are read, whatever the table holds; unread palettes stay black.
  // The sheet decoded here needs them only while it is read.
  std::optional<TPaletteStore> readingPalettes;
  if (use == SheetUse::Skipped) {
    content.Palettes = std::make_unique<TPaletteStore>();
  } else {
    readingPalettes.emplace();
  }
  TPaletteStore& palettes = use == SheetUse::Skipped ? *content.Palettes : *readingPalettes;
  stream.Seek(offset + header.PalettePos());
  stream.Read(palettes.ReadBuffer(), std::size_t{kPaletteBytes} * header.TileCount);
  palettes.Convert(header.TileCount);

  // The sheet has 16 rows per map row, read on from the tile data into whatever follows it, a band of 16
  // rows at a time; what the archive does not deliver is zero.
  constexpr std::size_t kBandBytes = std::size_t{kTileSize} * kSheetRowBytes;
  const auto readBand = [&](std::uint8_t* band) {
    const std::size_t got = stream.Read(band, kBandBytes);
    std::memset(band + got, 0, kBandBytes - got);
  };
  stream.Seek(offset + kRecordHeaderSize);
  if (use == SheetUse::Skipped) {
    content.SheetBytes = std::make_unique_for_overwrite<std::uint8_t[]>(kBandBytes * header.MapHeight);
    for (int b = 0; b < header.MapHeight; ++b) readBand(content.SheetBytes.get() + kBandBytes * b);
  } else {
    // Every pixel of the sheet is decoded from a band below.
    content.Sheet.SetSizeForOverwrite(kSheetWidth, header.SheetRows());
    std::uint8_t band[kBandBytes];
    for (int b = 0; b < header.MapHeight; ++b) {
      readBand(band);
      DecodeSheetBand(band, b, palettes, content.Sheet);
    }
  }

  // The map store is as large as the map, whatever its size; what is not delivered stays zero.
  content.Map.assign(std::size_t{2} * header.MapCells(), 0);
  stream.Seek(offset + header.MapPos());
  stream.Read(content.Map.data(), content.Map.size());
  return content;
}

// Hands the sheet over and composes the record's picture at slot.
void ComposeRecord(TRecordContent content, int slot, TBitmap15& sheet, TBitmap15& picture) {
  const RecordHeader& header = content.Header;
  sheet = std::move(content.Sheet);

  const int width = kTileSize * header.MapWidth * (slot + 1);
  const int height = header.SheetRows();
  // The composition paints every pixel of its half: a single picture is not carried over at all, and the
  // left half of a pair keeps what the picture held there, black where it did not reach.
  picture.SetSizeForOverwrite(width, height, kTileSize * header.MapWidth * slot);
  ComposePicture(sheet, content.Map.data(), header.MapWidth, header.MapHeight,
                 kTileSize * header.MapWidth * slot, picture);
}

// Composes the record's picture at slot straight from its sheet's bytes.
void ComposeRecordWithoutSheet(const TRecordContent& content, int slot, TBitmap15& picture) {
  const RecordHeader& header = content.Header;
  picture.SetSizeForOverwrite(kTileSize * header.MapWidth * (slot + 1), header.SheetRows(),
                              kTileSize * header.MapWidth * slot);
  ComposePicture(TUndecodedSheet{content.SheetBytes.get(), header.SheetRows(), content.Palettes.get()},
                 content.Map.data(), header.MapWidth, header.MapHeight, kTileSize * header.MapWidth * slot,
                 picture);
}

// Runs work on a thread of its own while the caller goes on, or at the join where no thread can be had.
// A failure of the work is thrown by Join; the destructor only waits for it.
class TSideWork {
 public:
  explicit TSideWork(std::function<void()> work) : Work_(std::move(work)) {
    try {
      Thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~TSideWork() { Wait(); }
  TSideWork(const TSideWork&) = delete;
  TSideWork& operator=(const TSideWork&) = delete;
  void Join() {
    Wait();
    if (Failure_) std::rethrow_exception(std::exchange(Failure_, nullptr));
  }

 private:
  void Run() {
    try {
      Work_();
    } catch (...) {
      Failure_ = std::current_exception();
    }
  }
  void Wait() {
    if (Thread_.joinable()) {
      Thread_.join();
    } else if (Work_) {
      Run();
    }
    Work_ = nullptr;
  }

  std::function<void()> Work_;
  std::exception_ptr Failure_;
  std::thread Thread_;
};

// The two records of a pair composed at once into the picture of the pair, each into its half, as the
// first's picture at slot 0 and then the second at slot 1 leave it: the second's size sets the picture's,
// and the left half shows the top-left of the first's picture, black where it doesn't reach.
void ComposePair(TRecordContent left, TRecordContent right, TBitmap15& sheet, TBitmap15& picture) {
  const int half = kTileSize * right.Header.MapWidth;
  try {
    // Both halves paint every pixel of theirs.
    picture.SetSizeForOverwrite(2 * half, right.Header.SheetRows());
  } catch (const std::bad_alloc&) {
    // The pair's picture can't be made: the first stays drawn alone.
    ComposeRecord(std::move(left), 0, sheet, picture);
    sheet = std::move(right.Sheet);
    throw;
  }
  TSideWork leftHalf([&] {
    ComposePicture(left.Sheet, left.Map.data(), left.Header.MapWidth, left.Header.MapHeight, 0, half,
                   picture.Height(), picture);
  });
  ComposePicture(right.Sheet, right.Map.data(), right.Header.MapWidth, right.Header.MapHeight, half, picture);
  leftHalf.Join();
  sheet = std::move(right.Sheet);
}

TRecordContent ReadArchiveRecord(const ArchiveLocation& archive, std::int32_t offset, ArchiveAccess access,
                                 SheetUse use = SheetUse::Kept) {
  if (offset < 0) throw EOffsetError(offset);
  TArchiveStream stream(archive, access);
  return ReadRecord(stream, offset, use);
}  // the archive is closed before anything is drawn

// The failures that come before the archive is read.
void CheckSlotAndOffset(int slot, std::int32_t offset) {
  if (slot != 0 && slot != 1) throw std::invalid_argument("slot must be 0 or 1");
  if (offset < 0) throw EOffsetError(offset);
}

}  // namespace

void RenderRecord(const std::string& archiveRealPath, const std::string& archivePathText, std::int32_t offset,
                  int slot, TBitmap15& sheet, TBitmap15& picture, ArchiveAccess access) {
  RenderRecord(ArchiveLocation{archiveRealPath, archivePathText, ArchiveForm::File, std::nullopt}, offset,
               slot, sheet, picture, access);
}

void RenderRecord(const ArchiveLocation& archive, std::int32_t offset, int slot, TBitmap15& sheet,
                  TBitmap15& picture, ArchiveAccess access) {
  CheckSlotAndOffset(slot, offset);
  ComposeRecord(ReadArchiveRecord(archive, offset, access), slot, sheet, picture);
}

std::exception_ptr RenderPair(const ArchiveLocation& archive, std::int32_t first, std::int32_t second,
                              TBitmap15& sheet, TBitmap15& picture, ArchiveAccess access) {
  // The two readings would report to the same place at the same time.
  if (access.LastReadCut != nullptr) throw std::invalid_argument("a pair's reads report no cut read");

  TRecordContent left, right;
  std::exception_ptr secondFailure;
  const auto readSecond = [&] {
    try {
      right = ReadArchiveRecord(archive, second, access);
    } catch (...) {
      secondFailure = std::current_exception();
    }
  };
  // Side by side only where the two openings may share the archive, and not where a disc image's archive
  // is looked up at each opening; else one after the other.
  if (access.Sharing != ArchiveSharing::SharedRead ||
      (archive.Form == ArchiveForm::Image && !archive.Image)) {
    left = ReadArchiveRecord(archive, first, access);
    readSecond();
  } else {
    TSideWork secondReading(readSecond);
    left = ReadArchiveRecord(archive, first, access);  // its failure waits for the second reading
    secondReading.Join();
  }
  if (secondFailure) {
    ComposeRecord(std::move(left), 0, sheet, picture);
    return secondFailure;
  }
  ComposePair(std::move(left), std::move(right), sheet, picture);
  return nullptr;
}

void RenderRecordFromMemory(const std::uint8_t* bytes, std::size_t size, int slot, TBitmap15& sheet,
                            TBitmap15& picture) {
  if (slot != 0 && slot != 1) throw std::invalid_argument("slot must be 0 or 1");
  TMemoryRecord record(bytes, size);
  ComposeRecord(ReadRecord(record, 0), slot, sheet, picture);
}

void RenderPicture(const TArchiveHold& archive, std::int32_t offset, int slot, TBitmap15& picture,
                   ArchiveAccess access) {
  CheckSlotAndOffset(slot, offset);
  const TReadStream* held = archive.HeldFile();
  if (held == nullptr) {
    ComposeRecordWithoutSheet(
        ReadArchiveRecord(archive.Location(), offset, archive.Access(access), SheetUse::Skipped), slot,
        picture);
    return;
  }
  TReadStream reader(*held, access);
  ComposeRecordWithoutSheet(ReadRecord(reader, offset, SheetUse::Skipped), slot, picture);
}

void RenderPictureFromMemory(const std::uint8_t* bytes, std::size_t size, int slot, TBitmap15& picture) {
  if (slot != 0 && slot != 1) throw std::invalid_argument("slot must be 0 or 1");
  TMemoryRecord record(bytes, size);
  ComposeRecordWithoutSheet(ReadRecord(record, 0, SheetUse::Skipped), slot, picture);
}

}  // namespace quillmar
