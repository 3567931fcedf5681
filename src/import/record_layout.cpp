/*
 * Works out which bytes of a record shape its picture, and finds the records that use a given
 * stretch of the archive. The range functions give positions relative to the record's start, and
 * ShapingRanges gathers them into sorted, separate ranges. TByteUses shifts these by the record's
 * offset and stores them with their owner. Adding only marks the list unsorted; the next query
 * sorts it and builds the running maximum that lets the search stop early.
 */
#include "import/record_layout.h"

#include <algorithm>

#include "decode/render_record.h"

namespace quillmar {

int TRecordBytes::NonzeroCells() const {
  const TByteRange map = MapRange(Header);
  int count = 0;
  for (std::int64_t at = map.Begin; at < map.End; at += 2) count += (At(at) | At(at + 1)) != 0;
  return count;
}

// The smallest limit wins: 40 nonzero cells with a TileCount of 30 give at most 30.
int TRecordBytes::ColouredTiles() const {
  return std::min({NonzeroCells(), int{Header.TileCount}, kTilesPerBand * int{Header.MapHeight}});
}

TRecordBytes ReadRecordBytes(std::int64_t offset, const TArchiveRead& read) {
  TRecordBytes record;
  record.Offset = offset;
  // Starts as zeros, so header bytes that the read leaves unfilled count as 0.
  std::uint8_t head[kMapHeightAt + 1] = {};
  read(offset, sizeof head, head);
  record.Header.TileCount = head[kTileCountAt];
  record.Header.PaletteCount = head[kPaletteCountAt];
  record.Header.MapWidth = head[kMapWidthAt];
  record.Header.MapHeight = head[kMapHeightAt];
  // The size follows from the header, hence a second read. Bytes that it does not fill stay 0, and
  // Delivered tells how many came from the archive.
  record.Bytes.assign(static_cast<std::size_t>(RecordReadEnd(record.Header)), 0);
  record.Delivered = static_cast<std::int64_t>(read(offset, record.Bytes.size(), record.Bytes.data()));
  return record;
}

// Takes the furthest end of all parts, so none is assumed to come last. Room is counted for one
// palette per tile of TileCount.
std::int64_t RecordReadEnd(const RecordHeader& header) {
  return std::max(
      {std::int64_t{kMapHeightAt + 1}, header.PalettePos() + std::int64_t{kPaletteBytes} * header.TileCount,
       kRecordHeaderSize + std::int64_t{kSheetRowBytes} * header.SheetRows(), MapRange(header).End});
}

TByteRange TileRowRange(int tile, int line) {
  const std::int64_t row = std::int64_t{kTileSize} * (tile / kTilesPerBand) + line;
  const std::int64_t begin =
      kRecordHeaderSize + kSheetRowBytes * row + (kTileSize / 2) * (tile % kTilesPerBand);
  return {begin, begin + kTileSize / 2};
}

TByteRange PaletteRange(const RecordHeader& header, int tile) {
  const std::int64_t begin = header.PalettePos() + std::int64_t{kPaletteBytes} * tile;
  return {begin, begin + kPaletteBytes};
}

TByteRange MapRange(const RecordHeader& header) {
  return {header.MapPos(), header.MapPos() + 2 * std::int64_t{header.MapCells()}};
}

std::vector<TByteRange> ShapingRanges(const TRecordBytes& record) {
  std::vector<TByteRange> fixed = {{kTileCountAt, kTileCountAt + 1},
                                   {kPaletteCountAt, kPaletteCountAt + 1},
                                   {kMapWidthAt, kMapHeightAt + 1},
                                   MapRange(record.Header)};
  const auto byBegin = [](const TByteRange& a, const TByteRange& b) { return a.Begin < b.Begin; };
  std::sort(fixed.begin(), fixed.end(), byBegin);
  // The sheet rows band by band and line by line, each line's tiles side by side in one range, then the
  // palettes in one: both come in the order of their positions, to be merged, not sorted.
  static_assert(kTilesPerBand * (kTileSize / 2) <= kSheetRowBytes,
                "a band's tiles lie side by side in a row");
  const int tiles = record.ColouredTiles();
  std::vector<TByteRange> sheet;
  for (int band = 0; band * kTilesPerBand < tiles; ++band) {
    // The last band may be partly filled: with kTilesPerBand + 3 tiles, the second band ends at
    // tile kTilesPerBand + 2.
    const int last = std::min(tiles, (band + 1) * kTilesPerBand) - 1;
    for (int line = 0; line < kTileSize; ++line)
      sheet.push_back({TileRowRange(band * kTilesPerBand, line).Begin, TileRowRange(last, line).End});
  }
  std::vector<TByteRange> tileRanges(sheet.size() + 1);
  // Without tiles, max keeps the index at 0 instead of -1, and palettesEnd then leaves this range
  // out of the merge.
  const TByteRange palettes = {PaletteRange(record.Header, 0).Begin,
                               PaletteRange(record.Header, std::max(tiles, 1) - 1).End};
  const TByteRange* palettesEnd = tiles > 0 ? &palettes + 1 : &palettes;
  tileRanges.erase(
      std::merge(sheet.begin(), sheet.end(), &palettes, palettesEnd, tileRanges.begin(), byBegin),
      tileRanges.end());
  std::vector<TByteRange> ranges(tileRanges.size() + fixed.size());
  std::merge(fixed.begin(), fixed.end(), tileRanges.begin(), tileRanges.end(), ranges.begin(), byBegin);
  std::vector<TByteRange> joined;
  for (const TByteRange& range : ranges) {
    if (range.End <= range.Begin) continue;
    // Touching ranges join as overlapping ones do: [2, 3) and [3, 5) become [2, 5).
    if (!joined.empty() && range.Begin <= joined.back().End) {
      joined.back().End = std::max(joined.back().End, range.End);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

void TByteUses::Add(const TRecordBytes& record) {
  for (const TByteRange& range : ShapingRanges(record)) {
    Uses_.push_back({{record.Offset + range.Begin, record.Offset + range.End}, record.Offset});
  }
  Sorted_ = false;
}

// The range is in archive positions already, whereas Add shifts its ranges by the record's offset.
void TByteUses::AddRange(const TByteRange& range, std::int64_t owner) {
  Uses_.push_back({range, owner});
  Sorted_ = false;
}

// Reorders Uses_ and rewrites MaxEnd_ although it is const, so a query after an addition changes
// the object.
void TByteUses::Sort() const {
  if (Sorted_) return;
  std::sort(Uses_.begin(), Uses_.end(),
            [](const TUse& a, const TUse& b) { return a.Range.Begin < b.Range.Begin; });
  MaxEnd_.resize(Uses_.size());
  std::int64_t maxEnd = 0;
  // Order by begin says nothing about the ends: uses [0, 50), [10, 20) and [30, 35) get the maxima
  // 50, 50 and 50.
  for (std::size_t i = 0; i < Uses_.size(); ++i) MaxEnd_[i] = maxEnd = std::max(maxEnd, Uses_[i].Range.End);
  Sorted_ = true;
}

// Counts every byte asked for as used, even those past Delivered, not just the shaping ranges.
void TByteUses::AddRead(const TRecordBytes& record) {
  const auto end = record.Offset + static_cast<std::int64_t>(record.Bytes.size());
  Uses_.push_back({{record.Offset, end}, record.Offset});
  Sorted_ = false;
}

// Calls found with the owner of each use that meets range until it returns false; an owner with
// several such uses comes up several times.
template <typename TFound>
void TByteUses::ForEachMeeting(const TByteRange& range, TFound found) const {
  Sort();
  // Walk back from the last use that begins before the range ends, as long as some use so far reaches it.
  auto it = std::lower_bound(Uses_.begin(), Uses_.end(), range.End,
                             [](const TUse& use, std::int64_t end) { return use.Range.Begin < end; });
  for (std::size_t i = static_cast<std::size_t>(it - Uses_.begin()); i-- > 0;) {
    // No use from here back ends after range.Begin. For [40, 45) and the uses [0, 50), [10, 20)
    // and [30, 35), the maximum of 50 keeps the walk going to the first.
    if (MaxEnd_[i] <= range.Begin) break;
    if (Uses_[i].Range.Intersects(range) && !found(Uses_[i].Owner)) return;
  }
}

// Returns -1 when no owner but except meets the range; of several, the one whose use begins last.
std::int64_t TByteUses::OtherReader(const TByteRange& range, std::int64_t except) const {
  std::int64_t reader = -1;
  ForEachMeeting(range, [&](std::int64_t owner) {
    if (owner == except) return true;
    reader = owner;
    return false;
  });
  return reader;
}

std::vector<std::int64_t> TByteUses::Readers(const TByteRange& range) const {
  std::vector<std::int64_t> readers;
  ForEachMeeting(range, [&](std::int64_t owner) {
    readers.push_back(owner);
    return true;
  });
  std::sort(readers.begin(), readers.end());
  // unique drops only neighbouring duplicates, so the sort must come first.
  readers.erase(std::unique(readers.begin(), readers.end()), readers.end());
  return readers;
}

void RenderRecordBytes(const TRecordBytes& record, int slot, TBitmap15& picture) {
  // Only the delivered bytes: a read past them must find the end, as in the archive.
  RenderPictureFromMemory(record.Bytes.data(), static_cast<std::size_t>(record.Delivered), slot, picture);
}

}  // namespace quillmar
