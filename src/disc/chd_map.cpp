#include "disc/chd_map.h"

#include <array>
#include <string>

#include "disc/image_medium.h"

namespace quillmar {

namespace {

// The map's codes, in the order the Huffman tree numbers them: the stored kinds 0 to 6, then the codes
// that only the coded map uses.
enum : std::uint8_t {
  kCodeUncompressed = 4,
  kCodeCopy = 5,
  kCodeParent = 6,
  kCodeRepeatShort = 7,  // the previous kind (codec 0 before the first) 3 to 18 times
  kCodeRepeatLong = 8,   // the previous kind 19 to 274 times
  kCodeCopyLast = 9,     // a copy of the same hunk as the last copy
  kCodeCopyNext = 10,    // a copy of the hunk after the last copy's
  kCodeParentSame = 11,  // the parent's units at this hunk's own place
  kCodeParentLast = 12,  // the same parent units as the last parent hunk
  kCodeParentNext = 13,  // the parent units that follow the last parent hunk's
};

constexpr int kCodeCount = 16;
constexpr int kMaxCodeBits = 8;

[[noreturn]] void Damaged(const std::string& what) {
  throw EImageUnreadable("the CHD's hunk map is damaged (" + what + ")");
}

// Bits read from the most significant end of each byte; past the end, zeros, and Overran() tells.
class TBitReader {
 public:
  TBitReader(const std::uint8_t* bytes, std::size_t count) : Bytes_(bytes), Count_(count) {}

  std::uint32_t Peek(int bits) {
    while (Held_ < bits) {
      const std::uint32_t next = Next_ < Count_ ? Bytes_[Next_] : 0;
      ++Next_;
      Buffer_ |= static_cast<std::uint64_t>(next) << (56 - Held_);
      Held_ += 8;
    }
    return bits == 0 ? 0 : static_cast<std::uint32_t>(Buffer_ >> (64 - bits));
  }
  void Skip(int bits) {
    Buffer_ <<= bits;
    Held_ -= bits;
    Consumed_ += static_cast<std::uint64_t>(bits);
  }
  std::uint64_t Read(int bits) {
    // Wide fields (the 48-bit offsets) come in two parts.
    if (bits > 32) {
      const std::uint64_t high = Read(bits - 32);
      return high << 32 | Read(32);
    }
    const std::uint32_t value = Peek(bits);
    Skip(bits);
    return value;
  }
  bool Overran() const { return Consumed_ > static_cast<std::uint64_t>(Count_) * 8; }

 private:
  const std::uint8_t* Bytes_;
  std::size_t Count_;
  std::size_t Next_ = 0;
  std::uint64_t Buffer_ = 0;
  int Held_ = 0;
  std::uint64_t Consumed_ = 0;
};

// The Huffman decoder of the map's codes: code lengths sent run-length coded, canonical codes given from
// the longest length down, decoded through a table indexed by the next kMaxCodeBits bits.
class THuffmanDecoder {
 public:
  explicit THuffmanDecoder(TBitReader& bits) : Bits_(bits) {
    std::array<int, kCodeCount> lengths{};
    for (int code = 0; code < kCodeCount;) {
      int length = static_cast<int>(bits.Read(4));
      if (length != 1) {
        lengths[static_cast<std::size_t>(code++)] = length;
        continue;
      }
      length = static_cast<int>(bits.Read(4));
      if (length == 1) {
        lengths[static_cast<std::size_t>(code++)] = 1;
        continue;
      }
      const int repeat = static_cast<int>(bits.Read(4)) + 3;
      if (code + repeat > kCodeCount) Damaged("its code lengths overrun the tree");
      for (int i = 0; i < repeat; ++i) lengths[static_cast<std::size_t>(code++)] = length;
    }
    std::array<std::uint32_t, 33> firstOfLength{};
    for (const int length : lengths) {
      if (length > kMaxCodeBits) Damaged("a code is longer than 8 bits");
      ++firstOfLength[static_cast<std::size_t>(length)];
    }
    std::uint32_t start = 0;
    for (int length = 32; length > 0; --length) {
      const std::uint32_t count = firstOfLength[static_cast<std::size_t>(length)];
      const std::uint32_t next = (start + count) >> 1;
      if (length != 1 && next * 2 != start + count) Damaged("its code lengths make no prefix code");
      firstOfLength[static_cast<std::size_t>(length)] = start;
      start = next;
    }
    for (int code = 0; code < kCodeCount; ++code) {
      const int length = lengths[static_cast<std::size_t>(code)];
      if (length == 0) continue;
      const std::uint32_t value = firstOfLength[static_cast<std::size_t>(length)]++;
      const int shift = kMaxCodeBits - length;
      const std::uint32_t first = value << shift;
      const std::uint32_t last = first | ((1U << shift) - 1);
      if (last >= Table_.size()) Damaged("its code lengths make no prefix code");
      for (std::uint32_t slot = first; slot <= last; ++slot) {
        Table_[slot] = TEntry{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(length)};
      }
    }
  }

  int Decode() {
    const TEntry entry = Table_[Bits_.Peek(kMaxCodeBits)];
    if (entry.Length == 0) Damaged("a code that its tree does not hold");
    Bits_.Skip(entry.Length);
    return entry.Code;
  }

 private:
  struct TEntry {
    std::uint8_t Code = 0;
    std::uint8_t Length = 0;
  };
  TBitReader& Bits_;
  std::array<TEntry, 1 << kMaxCodeBits> Table_{};
};

void PutBigEndian(std::uint8_t* bytes, int count, std::uint64_t value) {
  for (int i = count - 1; i >= 0; --i) {
    bytes[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

}  // namespace

std::uint64_t ChdBigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

std::uint16_t ChdCrc16(const std::uint8_t* bytes, std::size_t count) {
  // Eight bytes a step (every hunk is checked when read): table k gives a byte's effect followed by k zeros.
  using TTables = std::array<std::array<std::uint16_t, 256>, 8>;
  static const TTables tables = [] {
    TTables result{};
    for (int i = 0; i < 256; ++i) {
      std::uint16_t value = static_cast<std::uint16_t>(i << 8);
      for (int bit = 0; bit < 8; ++bit) {
        value = static_cast<std::uint16_t>((value & 0x8000) != 0 ? (value << 1) ^ 0x1021 : value << 1);
      }
      result[0][static_cast<std::size_t>(i)] = value;
    }
    for (std::size_t k = 1; k < 8; ++k) {
      for (std::size_t i = 0; i < 256; ++i) {
        const std::uint16_t previous = result[k - 1][i];
        result[k][i] = static_cast<std::uint16_t>(previous << 8 ^ result[0][previous >> 8]);
      }
    }
    return result;
  }();
  std::uint16_t crc = 0xFFFF;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const std::uint8_t* b = bytes + i;
    crc = static_cast<std::uint16_t>(tables[7][(crc >> 8 ^ b[0]) & 0xFF] ^ tables[6][(crc ^ b[1]) & 0xFF] ^
                                     tables[5][b[2]] ^ tables[4][b[3]] ^ tables[3][b[4]] ^ tables[2][b[5]] ^
                                     tables[1][b[6]] ^ tables[0][b[7]]);
  }
  for (; i < count; ++i) crc = static_cast<std::uint16_t>(crc << 8 ^ tables[0][(crc >> 8 ^ bytes[i]) & 0xFF]);
  return crc;
}

std::vector<TChdHunk> DecodeCompressedChdMap(const std::uint8_t* map, std::size_t count,
                                             std::uint32_t hunkCount, std::uint32_t hunkBytes,
                                             std::uint32_t unitBytes) {
  constexpr std::size_t kHeaderBytes = 16;
  if (count < kHeaderBytes) throw EImageUnreadable("the CHD is cut short: its hunk map is incomplete");
  const std::uint64_t codedBytes = ChdBigEndian(map, 4);
  if (codedBytes > count - kHeaderBytes)
    throw EImageUnreadable("the CHD is cut short: its hunk map is incomplete");
  const std::uint64_t firstOffset = ChdBigEndian(map + 4, 6);
  const std::uint16_t mapCrc = static_cast<std::uint16_t>(ChdBigEndian(map + 10, 2));
  const int lengthBits = map[12];
  const int copyBits = map[13];
  const int parentBits = map[14];
  if (lengthBits > 32 || copyBits > 32 || parentBits > 48) Damaged("its field widths are out of range");

  TBitReader bits(map + kHeaderBytes, static_cast<std::size_t>(codedBytes));
  THuffmanDecoder decoder(bits);

  // First every hunk's code, with runs of the previous one; then the fields each code carries.
  std::vector<std::uint8_t> codes(hunkCount);
  std::uint8_t last = 0;
  for (std::uint32_t hunk = 0; hunk < hunkCount;) {
    const int code = decoder.Decode();
    int repeat = 1;
    if (code == kCodeRepeatShort) {
      repeat = 3 + decoder.Decode();
    } else if (code == kCodeRepeatLong) {
      repeat = 3 + 16 + (decoder.Decode() << 4);
      repeat += decoder.Decode();
    } else {
      last = static_cast<std::uint8_t>(code);
    }
    for (int i = 0; i < repeat && hunk < hunkCount; ++i) codes[hunk++] = last;
    if (bits.Overran()) throw EImageUnreadable("the CHD is cut short: its hunk map is incomplete");
  }

  std::vector<TChdHunk> hunks(hunkCount);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(hunkCount) * 12);
  std::uint64_t nextOffset = firstOffset;
  std::uint64_t lastCopy = 0;
  std::uint64_t lastParent = 0;
  const std::uint64_t unitsPerHunk = unitBytes == 0 ? 0 : hunkBytes / unitBytes;
  for (std::uint32_t hunk = 0; hunk < hunkCount; ++hunk) {
    TChdHunk& entry = hunks[hunk];
    std::uint8_t kind = codes[hunk];
    entry.Offset = nextOffset;
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 3:
        entry.Length = static_cast<std::uint32_t>(bits.Read(lengthBits));
        nextOffset += entry.Length;
        entry.Crc = static_cast<std::uint16_t>(bits.Read(16));
        entry.HasCrc = true;
        break;
      case kCodeUncompressed:
        entry.Length = hunkBytes;
        nextOffset += hunkBytes;
        entry.Crc = static_cast<std::uint16_t>(bits.Read(16));
        entry.HasCrc = true;
        break;
      case kCodeCopy:
        entry.Offset = lastCopy = bits.Read(copyBits);
        break;
      case kCodeParent:
        entry.Offset = lastParent = bits.Read(parentBits);
        break;
      case kCodeCopyNext:
        ++lastCopy;
        [[fallthrough]];
      case kCodeCopyLast:
        kind = kCodeCopy;
        entry.Offset = lastCopy;
        break;
      case kCodeParentSame:
        kind = kCodeParent;
        entry.Offset = lastParent = unitsPerHunk * hunk;
        break;
      case kCodeParentNext:
        lastParent += unitsPerHunk;
        [[fallthrough]];
      case kCodeParentLast:
        kind = kCodeParent;
        entry.Offset = lastParent;
        break;
      default:
        Damaged("hunk " + std::to_string(hunk) + " has the unknown kind " + std::to_string(kind));
    }
    entry.Kind = static_cast<TChdHunkKind>(kind);
    std::uint8_t* row = &raw[static_cast<std::size_t>(hunk) * 12];
    row[0] = kind;
    PutBigEndian(row + 1, 3, entry.Length);
    PutBigEndian(row + 4, 6, entry.Offset);
    PutBigEndian(row + 10, 2, entry.Crc);
  }
  if (bits.Overran()) throw EImageUnreadable("the CHD is cut short: its hunk map is incomplete");
  if (ChdCrc16(raw.data(), raw.size()) != mapCrc) Damaged("its CRC does not match");

  // A copy names an earlier hunk; one that names a copy names that copy's hunk, so no chain or loop is left.
  for (std::uint32_t hunk = 0; hunk < hunkCount; ++hunk) {
    TChdHunk& entry = hunks[hunk];
    if (entry.Kind != TChdHunkKind::Copy) continue;
    if (entry.Offset >= hunk) {
      Damaged("hunk " + std::to_string(hunk) + " copies hunk " + std::to_string(entry.Offset) +
              ", which does not come before it");
    }
    const TChdHunk& source = hunks[static_cast<std::size_t>(entry.Offset)];
    if (source.Kind == TChdHunkKind::Copy) entry.Offset = source.Offset;
  }
  return hunks;
}

std::vector<TChdHunk> DecodeUncompressedChdMap(const std::uint8_t* map, std::size_t count,
                                               std::uint32_t hunkCount, std::uint32_t hunkBytes,
                                               bool hasParent) {
  if (count < static_cast<std::size_t>(hunkCount) * 4) {
    throw EImageUnreadable("the CHD is cut short: its hunk map is incomplete");
  }
  std::vector<TChdHunk> hunks(hunkCount);
  for (std::uint32_t hunk = 0; hunk < hunkCount; ++hunk) {
    const std::uint64_t position = ChdBigEndian(map + static_cast<std::size_t>(hunk) * 4, 4);
    TChdHunk& entry = hunks[hunk];
    if (position == 0) {
      entry.Kind = hasParent ? TChdHunkKind::Parent : TChdHunkKind::Zeros;
      entry.Offset = hunk;
    } else {
      entry.Kind = TChdHunkKind::Uncompressed;
      entry.Offset = position * hunkBytes;
      entry.Length = hunkBytes;
    }
  }
  return hunks;
}

}  // namespace quillmar
