// The hunk map of a CHD (version 5): where each hunk's bytes lie in the file and how they are coded. The
// map of a compressed CHD is Huffman-coded and guarded by a CRC; an uncompressed CHD's map is a table of
// hunk positions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quillmar {

class TImageMedium;

enum class TChdHunkKind : std::uint8_t {
  Codec0 = 0,  // coded by the header's first codec; Codec0 + n by its n-th
  Uncompressed = 4,
  Copy = 5,    // the same bytes as an earlier hunk of this CHD (Offset: that hunk's number)
  Parent = 6,  // units of the parent CHD (Offset: the first unit)
  Zeros = 7,   // no bytes stored: all zero (an uncompressed CHD's empty hunk)
};

struct TChdHunk {
  TChdHunkKind Kind = TChdHunkKind::Zeros;
  std::uint32_t Length = 0;  // bytes in the file
  std::uint64_t Offset = 0;  // position in the file, or as the kind says
  std::uint16_t Crc = 0;     // CRC-16 (CCITT) of the hunk's decoded bytes
  bool HasCrc = false;
};

// The unsigned number of count (at most 8) big-endian bytes, as every field of a CHD is stored.
std::uint64_t ChdBigEndian(const std::uint8_t* bytes, int count);

// The CRC-16 (CCITT polynomial 0x1021, start 0xFFFF) of count bytes, as the map and its hunks use it.
std::uint16_t ChdCrc16(const std::uint8_t* bytes, std::size_t count);

// The CRC-16 of count more bytes, continued from the CRC of the bytes before them.
std::uint16_t ChdCrc16(const std::uint8_t* bytes, std::size_t count, std::uint16_t crc);

// Where a CHD's map lies and what its entries describe.
struct TChdMapLayout {
  bool Compressed = true;    // Huffman-coded (a compressed CHD), else 4-byte hunk positions
  std::uint64_t Offset = 0;  // the map's first byte in the file
  std::uint32_t HunkCount = 0;
  std::uint32_t HunkBytes = 0;
  std::uint32_t UnitBytes = 0;
  bool HasParent = false;  // an uncompressed map's zero entry is then a hunk of the parent
};

// The hunk map, read from the file as it is needed: the whole map is decoded once when opened, to check it,
// and only a checkpoint every few hunks is kept (at most kChdMapCheckpoints of them, whatever the image's
// size); a hunk's entry is decoded again from the checkpoint before it, a block of entries at a time, and
// the last few blocks are kept.
inline constexpr std::uint32_t kChdMapCheckpoints = 2048;
inline constexpr std::uint32_t kChdMapMinBlockHunks = 64;

class TChdMap {
 public:
  // Called for every entry in hunk order when the map is opened; what it throws is thrown once the map's
  // own checks have passed, the first entry's failure only.
  using TCheck = std::function<void(std::uint32_t hunk, const TChdHunk& entry)>;

  // Decodes and checks the map in file (which must outlive it). A copy names the hunk whose bytes it repeats
  // (an earlier one). Fails with EImageUnreadable when the map is cut short or damaged (a code no Huffman
  // tree gives, a copy of a later hunk, a CRC that does not match), and with what check throws.
  // blockHunks: the hunks between checkpoints (0: as the map's size asks).
  TChdMap(TImageMedium& file, const TChdMapLayout& layout, const TCheck& check = {},
          std::uint32_t blockHunks = 0);
  ~TChdMap();
  TChdMap(const TChdMap&) = delete;
  TChdMap& operator=(const TChdMap&) = delete;

  std::uint32_t HunkCount() const { return Layout_.HunkCount; }
  // How many hunks each checkpoint starts (and each block of entries holds).
  std::uint32_t BlockHunks() const { return BlockHunks_; }

  // The entry of hunk as the map stores it (a copy still names the hunk it repeats).
  TChdHunk Entry(std::uint32_t hunk);
  // The entry of the hunk whose bytes hunk holds: a copy followed to the hunk it repeats.
  TChdHunk Resolved(std::uint32_t& hunk);

 private:
  struct TCheckpoint;
  struct TBlock;
  void Open(const TCheck& check);
  void DecodeBlock(std::uint32_t block, TBlock& into);

  TImageMedium& File_;
  TChdMapLayout Layout_;
  std::uint32_t BlockHunks_ = kChdMapMinBlockHunks;
  // The compressed map's header fields and its Huffman tree (for every 8-bit prefix, its code and length),
  // kept for decoding again.
  std::uint64_t CodedBytes_ = 0;
  std::uint64_t FirstOffset_ = 0;
  int LengthBits_ = 0;
  int CopyBits_ = 0;
  int ParentBits_ = 0;
  std::array<std::uint16_t, 256> Tree_{};
  std::vector<TCheckpoint> Checkpoints_;
  std::vector<TBlock> Blocks_;
  std::uint64_t Clock_ = 0;
  // Copies followed lately, by their hunk's number modulo the size: the hunk and the hunk it repeats, so
  // that a chain of copies is not followed again from its start.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Followed_;
};

// The whole map of a compressed CHD decoded: the map's 16-byte header followed by its coded bytes (count in
// all), each copy followed to the hunk it repeats. For tests that look for a hunk of some kind.
std::vector<TChdHunk> DecodeCompressedChdMap(const std::uint8_t* map, std::size_t count,
                                             std::uint32_t hunkCount, std::uint32_t hunkBytes,
                                             std::uint32_t unitBytes);

}  // namespace quillmar
