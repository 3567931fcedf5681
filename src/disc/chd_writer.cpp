/*
 * Builds a whole CHD in memory from the raw frames of one track. The frames are padded and cut
 * into hunks, and each hunk is copied, deflated or stored. The bytes kept for the hunks are
 * gathered in one string while a table records each hunk's kind, place, length and CRC. The map is
 * coded from that table once all hunks are known, because its field widths depend on the largest
 * values. The header is made last, since it holds the map's position.
 */
#include "disc/chd_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "disc/chd_codecs.h"
#include "disc/chd_image.h"
#include "disc/chd_map.h"

namespace quillmar {

namespace {

constexpr std::size_t kFrames = 8;
constexpr std::size_t kHunkBytes = kFrames * kChdFrameBytes;

// value as bytes (at most 8) big-endian bytes.
void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

// Deflates count bytes without a zlib header or checksum, which the negative window size asks for.
// The output starts at deflateBound's worst case, so a single Z_FINISH call completes the stream,
// and is then cut to what was written.
std::string RawDeflate(const std::uint8_t* bytes, std::size_t count) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(count)), '\0');
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = static_cast<uInt>(count);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// cdzl: no frame's sync and parity left out, then the deflated sectors' length, sectors and subchannels.
std::string CodeHunk(const std::uint8_t* hunk) {
  std::vector<std::uint8_t> sectors;
  std::vector<std::uint8_t> subchannels;
  for (std::size_t f = 0; f < kFrames; ++f) {
    const std::uint8_t* frame = hunk + f * kChdFrameBytes;
    sectors.insert(sectors.end(), frame, frame + 2352);
    subchannels.insert(subchannels.end(), frame + 2352, frame + kChdFrameBytes);
  }
  const std::string base = RawDeflate(sectors.data(), sectors.size());
  std::string coded((kFrames + 7) / 8, '\0');
  // Two bytes are enough: a hunk's 8 * 2352 = 18816 sector bytes stay well below 65536 even when
  // deflate can't shrink them.
  Put(coded, base.size(), 2);
  return coded + base + RawDeflate(subchannels.data(), subchannels.size());
}

// The fewest bits that hold value: 0 needs 0, 1 needs 1 and 5 needs 3. The limit of 48 matches the
// map's 6-byte offsets and keeps the shift below the width of value.
int BitsFor(std::uint64_t value) {
  int bits = 0;
  while (bits < 48 && (value >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

std::string MakeChdImage(const std::string& frames, const std::string& trackType) {
  if (frames.size() % kChdFrameBytes != 0) throw std::invalid_argument("frames of 2448 bytes");
  const std::size_t frameCount = frames.size() / kChdFrameBytes;
  std::string disc = frames;
  // Pads the track to a multiple of 4 frames, then below to whole hunks. 9 frames become 12, which
  // logicalBytes counts, and then 16, which make 2 hunks; the metadata still says 9.
  disc.resize((frameCount + 3) / 4 * 4 * kChdFrameBytes, '\0');
  const std::uint64_t logicalBytes = disc.size();
  disc.resize((disc.size() + kHunkBytes - 1) / kHunkBytes * kHunkBytes, '\0');
  const std::size_t hunkCount = disc.size() / kHunkBytes;

  const std::string record = "TRACK:1 TYPE:" + trackType +
                             " SUBTYPE:NONE FRAMES:" + std::to_string(frameCount) +
                             " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
  std::string metadata;
  Put(metadata, ChdTag("CHT2"), 4);
  Put(metadata, 1, 1);
  // The length counts the record's closing zero byte, which is appended below.
  Put(metadata, record.size() + 1, 3);
  Put(metadata, 0, 8);
  metadata += record + '\0';

  // The hunks: kind (0 cdzl, 4 stored, 5 copy), where, length, CRC.
  struct THunk {
    std::uint8_t Kind = 0;
    std::uint64_t Offset = 0;
    std::uint32_t Length = 0;
    std::uint16_t Crc = 0;
  };
  const std::uint64_t firstOffset = 124 + metadata.size();
  std::string data;
  std::vector<THunk> hunks(hunkCount);
  std::map<std::string, std::size_t> seen;
  for (std::size_t h = 0; h < hunkCount; ++h) {
    const std::string bytes = disc.substr(h * kHunkBytes, kHunkBytes);
    THunk& hunk = hunks[h];
    if (const auto earlier = seen.find(bytes); earlier != seen.end()) {
      hunk.Kind = 5;
      hunk.Offset = earlier->second;
      continue;
    }
    // Only the first hunk with given bytes is entered, so a copy names a hunk with data of its
    // own, never another copy.
    seen.emplace(bytes, h);
    hunk.Crc = ChdCrc16(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    hunk.Offset = firstOffset + data.size();
    const std::string coded = CodeHunk(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    if (coded.size() < kHunkBytes) {
      hunk.Kind = 0;
      hunk.Length = static_cast<std::uint32_t>(coded.size());
      data += coded;
    } else {
      hunk.Kind = 4;
      hunk.Length = static_cast<std::uint32_t>(kHunkBytes);
      data += bytes;
    }
  }

  // The map: a tree that gives every code 4 bits, each hunk's code, then each hunk's fields.
  std::uint32_t longest = 0;
  std::uint64_t lastCopied = 0;
  std::string raw;
  // The map's CRC covers these plain 12-byte entries (kind 1, length 3, offset 6, CRC 2), not the
  // coded bits, so a copy's length and CRC must be zero here.
  for (const THunk& hunk : hunks) {
    if (hunk.Kind == 0) longest = std::max(longest, hunk.Length);
    if (hunk.Kind == 5) lastCopied = std::max(lastCopied, hunk.Offset);
    raw += static_cast<char>(hunk.Kind);
    Put(raw, hunk.Kind == 5 ? 0 : hunk.Length, 3);
    Put(raw, hunk.Offset, 6);
    Put(raw, hunk.Crc, 2);
  }
  const int lengthBits = BitsFor(longest);
  const int copyBits = BitsFor(lastCopied);
  TChdBitWriter bits;
  for (int code = 0; code < 16; ++code) bits.Write(4, 4);
  // With sixteen codes of 4 bits each, a kind's canonical Huffman code is its own number, so it is
  // written unchanged.
  for (const THunk& hunk : hunks) bits.Write(hunk.Kind, 4);
  for (const THunk& hunk : hunks) {
    // No file position is written: positions follow from firstOffset and the lengths before, so
    // data must hold the hunks in order and without gaps. A stored hunk's length is always
    // kHunkBytes and is left out too.
    if (hunk.Kind == 0) bits.Write(hunk.Length, lengthBits);
    if (hunk.Kind == 5) bits.Write(hunk.Offset, copyBits);
    if (hunk.Kind != 5) bits.Write(hunk.Crc, 16);
  }
  const std::string coded = bits.Finish();
  std::string map;
  Put(map, coded.size(), 4);
  Put(map, firstOffset, 6);
  Put(map, ChdCrc16(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()), 2);
  map += static_cast<char>(lengthBits);
  map += static_cast<char>(copyBits);
  map += static_cast<char>(0);
  map += static_cast<char>(0);
  map += coded;

  std::string header = "MComprHD";
  Put(header, 124, 4);
  Put(header, 5, 4);
  Put(header, ChdTag("cdzl"), 4);
  header.append(12, '\0');  // no further codecs
  Put(header, logicalBytes, 8);
  Put(header, firstOffset + data.size(), 8);
  Put(header, 124, 8);
  Put(header, kHunkBytes, 4);
  Put(header, kChdFrameBytes, 4);
  // Brings the 64 bytes so far to the 124 that the header states and firstOffset counts on.
  header.append(60, '\0');
  return header + metadata + data + map;
}

}  // namespace quillmar
