#include "disc/chd_map.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "disc/image_container.h"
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

void PutBigEndian(std::uint8_t* bytes, int count, std::uint64_t value) {
  for (int i = count - 1; i >= 0; --i) {
    bytes[i] = static_cast<std::uint8_t>(value);
    value >>= 8;
  }
}

[[noreturn]] void CutShort(const TImageMedium& file) {
  throw EImageUnreadable("the CHD is cut short: its hunk map lies past its end (" +
                         std::to_string(file.Size()) + " bytes)");
}

[[noreturn]] void Incomplete() {
  throw EImageUnreadable("the CHD is cut short: its hunk map is incomplete");
}

// count bytes of the map at position of the file; fails with the cut reason when the file ends before them.
void ReadMapBytes(TImageMedium& file, std::uint64_t position, std::uint8_t* bytes, std::size_t count) {
  const auto size = static_cast<std::uint64_t>(file.Size());
  if (position > size || count > size - position) CutShort(file);
  if (file.ReadAt(static_cast<std::int64_t>(position), bytes, count) != count) CutShort(file);
}

// Bits of the count bytes of the file from start, read from the most significant end of each byte and from
// any bit on; past the end, zeros, and Overran() tells.
class TBitReader {
 public:
  TBitReader(TImageMedium& file, std::uint64_t start, std::uint64_t count, std::uint64_t bit)
      : File_(file), Start_(start), Count_(count), Next_(bit / 8), Consumed_(bit / 8 * 8) {
    const int within = static_cast<int>(bit % 8);
    Peek(within);
    Skip(within);
  }

  std::uint32_t Peek(int bits) {
    while (Held_ < bits) {
      Buffer_ |= static_cast<std::uint64_t>(Byte(Next_++)) << (56 - Held_);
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
  // The bits read so far, counted from start.
  std::uint64_t Position() const { return Consumed_; }
  bool Overran() const { return Consumed_ > Count_ * 8; }

 private:
  std::uint8_t Byte(std::uint64_t index) {
    if (index >= Count_) return 0;
    if (index < ChunkStart_ || index >= ChunkStart_ + ChunkBytes_) {
      ChunkStart_ = index;
      ChunkBytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(Chunk_.size(), Count_ - index));
      ReadMapBytes(File_, Start_ + index, Chunk_.data(), ChunkBytes_);
    }
    return Chunk_[static_cast<std::size_t>(index - ChunkStart_)];
  }

  TImageMedium& File_;
  std::uint64_t Start_;
  std::uint64_t Count_;
  std::uint64_t Next_;
  std::uint64_t Buffer_ = 0;
  int Held_ = 0;
  std::uint64_t Consumed_;
  std::array<std::uint8_t, 4096> Chunk_{};
  std::uint64_t ChunkStart_ = 0;
  std::size_t ChunkBytes_ = 0;
};

using TTree = std::array<std::uint16_t, 1 << kMaxCodeBits>;

// The Huffman tree of the map's codes: code lengths sent run-length coded, canonical codes given from the
// longest length down; for every kMaxCodeBits-bit prefix, its code (high byte) and length (low byte).
TTree ReadTree(TBitReader& bits) {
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
  TTree tree{};
  for (int code = 0; code < kCodeCount; ++code) {
    const int length = lengths[static_cast<std::size_t>(code)];
    if (length == 0) continue;
    const std::uint32_t value = firstOfLength[static_cast<std::size_t>(length)]++;
    const int shift = kMaxCodeBits - length;
    const std::uint32_t first = value << shift;
    const std::uint32_t last = first | ((1U << shift) - 1);
    if (last >= tree.size()) Damaged("its code lengths make no prefix code");
    for (std::uint32_t slot = first; slot <= last; ++slot) {
      tree[slot] = static_cast<std::uint16_t>(code << 8 | length);
    }
  }
  return tree;
}

int DecodeCode(TBitReader& bits, const TTree& tree) {
  const std::uint16_t entry = tree[bits.Peek(kMaxCodeBits)];
  const int length = entry & 0xFF;
  if (length == 0) Damaged("a code that its tree does not hold");
  bits.Skip(length);
  return entry >> 8;
}

// The hunks' codes one at a time, with runs of the previous kind (codec 0 before the first) spread out.
struct TCodeState {
  std::uint16_t Pending = 0;  // hunks of the run still to come
  std::uint8_t Last = 0;
};

std::uint8_t NextCode(TBitReader& bits, const TTree& tree, TCodeState& state) {
  if (state.Pending > 0) {
    --state.Pending;
    return state.Last;
  }
  const int code = DecodeCode(bits, tree);
  int repeat = 0;
  if (code == kCodeRepeatShort) {
    repeat = 3 + DecodeCode(bits, tree);
  } else if (code == kCodeRepeatLong) {
    repeat = 3 + 16 + (DecodeCode(bits, tree) << 4);
    repeat += DecodeCode(bits, tree);
  } else {
    state.Last = static_cast<std::uint8_t>(code);
    return state.Last;
  }
  state.Pending = static_cast<std::uint16_t>(repeat - 1);
  return state.Last;
}

// What the fields of the hunks before carry over to the next.
struct TFieldState {
  std::uint64_t NextOffset = 0;
  std::uint64_t LastCopy = 0;
  std::uint64_t LastParent = 0;
};

struct TFieldWidths {
  int Length = 0;
  int Copy = 0;
  int Parent = 0;
  std::uint32_t HunkBytes = 0;
  std::uint64_t UnitsPerHunk = 0;
};

// The entry of hunk, of the code given, from the fields that its code carries; its stored kind (the codes
// that name the last copy or parent made plain) goes into row, as the map's CRC covers it.
TChdHunk DecodeEntry(std::uint8_t code, std::uint32_t hunk, TBitReader& bits, const TFieldWidths& widths,
                     TFieldState& state, std::uint8_t* row) {
  TChdHunk entry;
  std::uint8_t kind = code;
  entry.Offset = state.NextOffset;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
      entry.Length = static_cast<std::uint32_t>(bits.Read(widths.Length));
      state.NextOffset += entry.Length;
      entry.Crc = static_cast<std::uint16_t>(bits.Read(16));
      entry.HasCrc = true;
      break;
    case kCodeUncompressed:
      entry.Length = widths.HunkBytes;
      state.NextOffset += widths.HunkBytes;
      entry.Crc = static_cast<std::uint16_t>(bits.Read(16));
      entry.HasCrc = true;
      break;
    case kCodeCopy:
      entry.Offset = state.LastCopy = bits.Read(widths.Copy);
      break;
    case kCodeParent:
      entry.Offset = state.LastParent = bits.Read(widths.Parent);
      break;
    case kCodeCopyNext:
      ++state.LastCopy;
      [[fallthrough]];
    case kCodeCopyLast:
      kind = kCodeCopy;
      entry.Offset = state.LastCopy;
      break;
    case kCodeParentSame:
      kind = kCodeParent;
      entry.Offset = state.LastParent = widths.UnitsPerHunk * hunk;
      break;
    case kCodeParentNext:
      state.LastParent += widths.UnitsPerHunk;
      [[fallthrough]];
    case kCodeParentLast:
      kind = kCodeParent;
      entry.Offset = state.LastParent;
      break;
    default:
      Damaged("hunk " + std::to_string(hunk) + " has the unknown kind " + std::to_string(kind));
  }
  entry.Kind = static_cast<TChdHunkKind>(kind);
  row[0] = kind;
  PutBigEndian(row + 1, 3, entry.Length);
  PutBigEndian(row + 4, 6, entry.Offset);
  PutBigEndian(row + 10, 2, entry.Crc);
  return entry;
}

std::string CopyFault(std::uint32_t hunk, std::uint64_t source) {
  return "hunk " + std::to_string(hunk) + " copies hunk " + std::to_string(source) +
         ", which does not come before it";
}

// The entry of an uncompressed map's 4-byte position (in hunks) of hunk.
TChdHunk PlainEntry(const std::uint8_t* bytes, std::uint32_t hunk, const TChdMapLayout& layout) {
  const std::uint64_t position = ChdBigEndian(bytes, 4);
  TChdHunk entry;
  if (position == 0) {
    entry.Kind = layout.HasParent ? TChdHunkKind::Parent : TChdHunkKind::Zeros;
    entry.Offset = hunk;
  } else {
    entry.Kind = TChdHunkKind::Uncompressed;
    entry.Offset = position * layout.HunkBytes;
    entry.Length = layout.HunkBytes;
  }
  return entry;
}

constexpr std::size_t kMapHeaderBytes = 16;
constexpr std::size_t kBlocksKept = 4;
constexpr std::size_t kFollowedKept = 1024;

}  // namespace

std::uint64_t ChdBigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

std::uint16_t ChdCrc16(const std::uint8_t* bytes, std::size_t count) {
  return ChdCrc16(bytes, count, 0xFFFF);
}

std::uint16_t ChdCrc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc) {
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

// The state of the decoding before a block's first hunk.
struct TChdMap::TCheckpoint {
  std::uint64_t CodeBit = 0;
  std::uint64_t FieldBit = 0;
  TFieldState Fields;
  TCodeState Codes;
};

struct TChdMap::TBlock {
  std::uint32_t First = UINT32_MAX;  // none decoded
  std::uint64_t LastUse = 0;
  std::vector<TChdHunk> Entries;
};

TChdMap::TChdMap(TImageMedium& file, const TChdMapLayout& layout, const TCheck& check,
                 std::uint32_t blockHunks)
    : File_(file), Layout_(layout) {
  BlockHunks_ = blockHunks != 0 ? blockHunks
                                : std::max(kChdMapMinBlockHunks,
                                           (layout.HunkCount + kChdMapCheckpoints - 1) / kChdMapCheckpoints);
  Open(check);
  Blocks_.resize(kBlocksKept);
}

TChdMap::~TChdMap() = default;

void TChdMap::Open(const TCheck& check) {
  const std::uint32_t hunkCount = Layout_.HunkCount;
  // The first failure of the checks of an entry and of a copy, thrown after the map's own checks.
  std::exception_ptr checkFault;
  const auto checkEntry = [&](std::uint32_t hunk, const TChdHunk& entry) {
    if (!check || checkFault) return;
    try {
      check(hunk, entry);
    } catch (...) {
      checkFault = std::current_exception();
    }
  };

  if (!Layout_.Compressed) {
    const auto size = static_cast<std::uint64_t>(File_.Size());
    if (Layout_.Offset > size || std::uint64_t{hunkCount} * 4 > size - Layout_.Offset) CutShort(File_);
    std::vector<std::uint8_t> bytes(std::size_t{BlockHunks_} * 4);
    for (std::uint32_t first = 0; first < hunkCount; first += BlockHunks_) {
      const std::uint32_t count = std::min(BlockHunks_, hunkCount - first);
      ReadMapBytes(File_, Layout_.Offset + std::uint64_t{first} * 4, bytes.data(), std::size_t{count} * 4);
      for (std::uint32_t i = 0; i < count; ++i)
        checkEntry(first + i, PlainEntry(&bytes[i * 4], first + i, Layout_));
    }
    if (checkFault) std::rethrow_exception(checkFault);
    return;
  }

  std::array<std::uint8_t, kMapHeaderBytes> header{};
  ReadMapBytes(File_, Layout_.Offset, header.data(), header.size());
  CodedBytes_ = ChdBigEndian(header.data(), 4);
  {
    const auto size = static_cast<std::uint64_t>(File_.Size());
    if (kMapHeaderBytes + CodedBytes_ > size - Layout_.Offset) CutShort(File_);
  }
  FirstOffset_ = ChdBigEndian(header.data() + 4, 6);
  const auto mapCrc = static_cast<std::uint16_t>(ChdBigEndian(header.data() + 10, 2));
  LengthBits_ = header[12];
  CopyBits_ = header[13];
  ParentBits_ = header[14];
  if (LengthBits_ > 32 || CopyBits_ > 32 || ParentBits_ > 48) Damaged("its field widths are out of range");

  const std::uint64_t codedStart = Layout_.Offset + kMapHeaderBytes;
  TBitReader bits(File_, codedStart, CodedBytes_, 0);
  Tree_ = ReadTree(bits);
  const std::uint64_t codesStart = bits.Position();

  // First every hunk's code, with runs of the previous one; then the fields each code carries, which
  // follow the last code.
  TCodeState codeState;
  for (std::uint32_t hunk = 0; hunk < hunkCount; ++hunk) {
    NextCode(bits, Tree_, codeState);
    if (bits.Overran()) Incomplete();
  }
  // The runs of codes decoded again beside the fields.
  TBitReader codes(File_, codedStart, CodedBytes_, codesStart);
  codeState = TCodeState{};
  TFieldState fieldState;
  fieldState.NextOffset = FirstOffset_;
  const TFieldWidths widths{LengthBits_, CopyBits_, ParentBits_, Layout_.HunkBytes,
                            Layout_.UnitBytes == 0 ? 0 : Layout_.HunkBytes / Layout_.UnitBytes};
  std::string copyFault;
  std::uint16_t crc = 0xFFFF;
  std::array<std::uint8_t, 12 * 256> rows{};
  std::size_t rowBytes = 0;
  Checkpoints_.reserve((hunkCount + BlockHunks_ - 1) / BlockHunks_);
  for (std::uint32_t hunk = 0; hunk < hunkCount; ++hunk) {
    if (hunk % BlockHunks_ == 0)
      Checkpoints_.push_back({codes.Position(), bits.Position(), fieldState, codeState});
    const std::uint8_t code = NextCode(codes, Tree_, codeState);
    const TChdHunk entry = DecodeEntry(code, hunk, bits, widths, fieldState, &rows[rowBytes]);
    rowBytes += 12;
    if (rowBytes == rows.size()) {
      crc = ChdCrc16(rows.data(), rowBytes, crc);
      rowBytes = 0;
    }
    if (entry.Kind == TChdHunkKind::Copy && entry.Offset >= hunk && copyFault.empty()) {
      copyFault = CopyFault(hunk, entry.Offset);
    }
    checkEntry(hunk, entry);
  }
  if (bits.Overran()) Incomplete();
  if (ChdCrc16(rows.data(), rowBytes, crc) != mapCrc) Damaged("its CRC does not match");
  if (!copyFault.empty()) Damaged(copyFault);
  if (checkFault) std::rethrow_exception(checkFault);
}

void TChdMap::DecodeBlock(std::uint32_t block, TBlock& into) {
  const std::uint32_t first = block * BlockHunks_;
  const std::uint32_t count = std::min(BlockHunks_, Layout_.HunkCount - first);
  into.Entries.resize(count);
  if (!Layout_.Compressed) {
    std::array<std::uint8_t, 4 * 256> bytes{};
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t part = std::min<std::uint32_t>(count - done, 256);
      ReadMapBytes(File_, Layout_.Offset + (std::uint64_t{first} + done) * 4, bytes.data(),
                   std::size_t{part} * 4);
      for (std::uint32_t i = 0; i < part; ++i) {
        into.Entries[done + i] = PlainEntry(&bytes[i * 4], first + done + i, Layout_);
      }
      done += part;
    }
    return;
  }
  const TCheckpoint& checkpoint = Checkpoints_[block];
  const std::uint64_t codedStart = Layout_.Offset + kMapHeaderBytes;
  TBitReader codes(File_, codedStart, CodedBytes_, checkpoint.CodeBit);
  TBitReader fields(File_, codedStart, CodedBytes_, checkpoint.FieldBit);
  TCodeState codeState = checkpoint.Codes;
  TFieldState fieldState = checkpoint.Fields;
  const TFieldWidths widths{LengthBits_, CopyBits_, ParentBits_, Layout_.HunkBytes,
                            Layout_.UnitBytes == 0 ? 0 : Layout_.HunkBytes / Layout_.UnitBytes};
  std::array<std::uint8_t, 12> row{};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t hunk = first + i;
    TChdHunk& entry = into.Entries[i];
    entry = DecodeEntry(NextCode(codes, Tree_, codeState), hunk, fields, widths, fieldState, row.data());
    // The map was checked when opened; a file changed since is refused, not followed.
    if (entry.Kind == TChdHunkKind::Copy && entry.Offset >= hunk) Damaged(CopyFault(hunk, entry.Offset));
  }
  if (codes.Overran() || fields.Overran()) Incomplete();
}

TChdHunk TChdMap::Entry(std::uint32_t hunk) {
  const std::uint32_t block = hunk / BlockHunks_;
  const std::uint32_t first = block * BlockHunks_;
  ++Clock_;
  for (TBlock& kept : Blocks_) {
    if (kept.First == first) {
      kept.LastUse = Clock_;
      return kept.Entries[hunk - first];
    }
  }
  TBlock& slot = *std::min_element(Blocks_.begin(), Blocks_.end(),
                                   [](const TBlock& a, const TBlock& b) { return a.LastUse < b.LastUse; });
  // A block whose decoding fails holds no entries until it is decoded again.
  slot.First = UINT32_MAX;
  DecodeBlock(block, slot);
  slot.First = first;
  slot.LastUse = Clock_;
  return slot.Entries[hunk - first];
}

TChdHunk TChdMap::Resolved(std::uint32_t& hunk) {
  if (Followed_.empty()) Followed_.assign(kFollowedKept, {UINT32_MAX, 0});
  const auto followed = [this](std::uint32_t copy) -> std::pair<std::uint32_t, std::uint32_t>& {
    return Followed_[copy % kFollowedKept];
  };
  const std::uint32_t first = hunk;
  TChdHunk entry = Entry(hunk);
  // Each copy names an earlier hunk, so the chain ends; it ends sooner at a copy followed lately.
  while (entry.Kind == TChdHunkKind::Copy) {
    hunk = static_cast<std::uint32_t>(entry.Offset);
    if (const auto& [copy, source] = followed(hunk); copy == hunk) hunk = source;
    entry = Entry(hunk);
  }
  if (hunk != first) followed(first) = {first, hunk};
  return entry;
}

std::vector<TChdHunk> DecodeCompressedChdMap(const std::uint8_t* map, std::size_t count,
                                             std::uint32_t hunkCount, std::uint32_t hunkBytes,
                                             std::uint32_t unitBytes) {
  const std::unique_ptr<TImageMedium> medium =
      MakeMemoryMedium(std::string(reinterpret_cast<const char*>(map), count));
  TChdMap decoded(*medium, TChdMapLayout{true, 0, hunkCount, hunkBytes, unitBytes, false});
  std::vector<TChdHunk> hunks(hunkCount);
  for (std::uint32_t hunk = 0; hunk < hunkCount; ++hunk) {
    std::uint32_t source = hunk;
    hunks[hunk] = decoded.Resolved(source);
    if (source != hunk) {
      hunks[hunk] = decoded.Entry(hunk);
      hunks[hunk].Offset = source;
    }
  }
  return hunks;
}

}  // namespace quillmar
