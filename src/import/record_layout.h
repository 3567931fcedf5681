// What the decoding of one record reads, and which of those bytes shape its picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "decode/record_header.h"
#include "platform/bitmap15.h"

namespace quillmar {

// A half-open range of byte positions [Begin, End).
struct TByteRange {
  std::int64_t Begin = 0;
  std::int64_t End = 0;
  bool Intersects(const TByteRange& other) const { return Begin < other.End && other.Begin < End; }
};

// The bytes of the archive that one record's decoding reads, from the record start on, as the archive holds
// them (bytes past its end are not delivered and read as zero).
struct TRecordBytes {
  std::int64_t Offset = 0;
  RecordHeader Header;
  std::vector<std::uint8_t> Bytes;  // relative positions 0 .. Bytes.size(); ReadEnd() when delivered whole
  std::int64_t Delivered = 0;       // how many of them the archive holds

  // The byte at a relative position, 0 where the archive delivers none.
  std::uint8_t At(std::int64_t position) const {
    return position >= 0 && position < Delivered ? Bytes[static_cast<std::size_t>(position)] : 0;
  }
  // The number of nonzero map cells, that is of tiles the picture shows.
  int NonzeroCells() const;
  // The tiles whose colours can be anything but black: shown, read from a palette of the record, on the
  // sheet.
  int ColouredTiles() const;
};

// Reads up to count bytes of the archive at position into out, fewer only at its end; returns how many.
using TArchiveRead = std::function<std::size_t(std::int64_t position, std::size_t count, std::uint8_t* out)>;

// The bytes that decoding the record at offset reads, through read (with its failures).
TRecordBytes ReadRecordBytes(std::int64_t offset, const TArchiveRead& read);

// Draws record (its bytes as the archive would deliver them) at slot 0 or 1 into picture with the very code
// that draws records from the archive, exactly as RenderRecord does.
void RenderRecordBytes(const TRecordBytes& record, int slot, TBitmap15& picture);

// How far, relative to the record start, the decoding reads: the header, the palettes of TileCount tiles, the
// 16 x MapHeight sheet rows and the map.
std::int64_t RecordReadEnd(const RecordHeader& header);

// Relative positions of tile t's 16 rows of 8 bytes on the sheet, and of palette t.
TByteRange TileRowRange(int tile, int line);
TByteRange PaletteRange(const RecordHeader& header, int tile);
TByteRange MapRange(const RecordHeader& header);

// The bytes, relative to the record start, that shape the record's picture: the four header bytes, the map,
// and the sheet bytes and palette of every tile that can have colours. Bytes that the decoding reads but
// that only ever end in black (the data of a tile whose palette is not read) are left out. Neighbouring
// ranges are joined.
std::vector<TByteRange> ShapingRanges(const TRecordBytes& record);

// Every byte range that some record of a set shapes, each marked with that record's offset, for the question
// "does another record read this byte".
class TByteUses {
 public:
  // The bytes that shape record's picture.
  void Add(const TRecordBytes& record);
  // Every byte that record's decoding reads, whether it shapes the picture or not.
  void AddRead(const TRecordBytes& record);
  // range, used by owner.
  void AddRange(const TByteRange& range, std::int64_t owner);
  // The offset of a record other than `except` whose bytes meet range (absolute), or -1.
  std::int64_t OtherReader(const TByteRange& range, std::int64_t except) const;
  // The offsets of every record whose bytes meet range, each once, in ascending order.
  std::vector<std::int64_t> Readers(const TByteRange& range) const;

 private:
  // Calls found(owner) for each use that meets range, until it returns false.
  template <typename TFound>
  void ForEachMeeting(const TByteRange& range, TFound found) const;
  struct TUse {
    TByteRange Range;
    std::int64_t Owner;
  };
  void Sort() const;
  mutable std::vector<TUse> Uses_;
  mutable std::vector<std::int64_t> MaxEnd_;  // the largest End among Uses_[0..i]
  mutable bool Sorted_ = true;
};

}  // namespace quillmar
