// The hunk map of a CHD (version 5): where each hunk's bytes lie in the file and how they are coded. The
// map of a compressed CHD is Huffman-coded and guarded by a CRC; an uncompressed CHD's map is a table of
// hunk positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmar {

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

// Decodes a compressed map: its 16-byte header followed by its coded bytes (count in all). A copy names
// the hunk whose bytes it repeats (earlier, itself no copy). Fails with EImageUnreadable when the map is
// cut short or damaged (a code no Huffman tree gives, a copy of a later hunk, a CRC that does not match).
std::vector<TChdHunk> DecodeCompressedChdMap(const std::uint8_t* map, std::size_t count,
                                             std::uint32_t hunkCount, std::uint32_t hunkBytes,
                                             std::uint32_t unitBytes);

// Decodes an uncompressed map of 4-byte hunk positions (in hunks); a zero entry is a hunk of the parent
// when the CHD has one, else a hunk of zeros.
std::vector<TChdHunk> DecodeUncompressedChdMap(const std::uint8_t* map, std::size_t count,
                                               std::uint32_t hunkCount, std::uint32_t hunkBytes,
                                               bool hasParent);

}  // namespace quillmar
