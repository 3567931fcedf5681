// The hunk map of a compressed CHD, written here from the format's description: entries decoded again from
// any checkpoint agree with the map as written, the map's refusals, and the memory that the map of the
// largest CD keeps.
#include "disc/chd_map.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "disc/chd_image.h"
#include "disc/chd_writer.h"
#include "disc/image_container.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kHunkBytes = 8 * 2448;

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

// Bits to write later, in order.
struct TBitList {
  std::vector<std::pair<std::uint64_t, int>> Items;
  void Write(std::uint64_t value, int bits) { Items.emplace_back(value, bits); }
};

// A run of hunks of one code: 0 (the first codec: Length and Crc), 4 (stored: Crc), 5 (a copy of Source),
// 9 (a copy of the last copy's hunk), 10 (of the hunk after it), or any other code, written as it is.
struct TRun {
  int Code = 0;
  std::uint32_t Count = 1;
  std::uint32_t Length = 0;
  std::uint64_t Source = 0;
  int Crc = -1;  // the CRC of its hunks (-1: each hunk's number)
};

struct TWrittenMap {
  std::string Bytes;               // the map's header and coded bytes
  std::vector<TChdHunk> Expected;  // each hunk's entry as the map stores it
};

// The map of the runs, each code 4 bits long, the runs after a run's first hunk sent as repeats (of 3 to 18
// and of 19 to 274 hunks) where they can be. Hunks of codec 0 and stored hunks lie one after another from
// firstOffset.
TWrittenMap WriteMap(const std::vector<TRun>& runs, std::uint64_t firstOffset, int lengthBits = 16,
                     int copyBits = 20) {
  TWrittenMap map;
  TBitList codes;
  TBitList fields;
  std::string rows;
  for (int code = 0; code < 16; ++code) codes.Write(4, 4);
  std::uint64_t next = firstOffset;
  std::uint64_t lastCopy = 0;
  for (const TRun& run : runs) {
    codes.Write(static_cast<std::uint64_t>(run.Code), 4);
    for (std::uint32_t left = run.Count - 1; left > 0;) {
      if (left >= 19) {
        const std::uint32_t repeat = std::min<std::uint32_t>(left, 274);
        codes.Write(8, 4);
        codes.Write((repeat - 19) >> 4, 4);
        codes.Write((repeat - 19) & 15, 4);
        left -= repeat;
      } else if (left >= 3) {
        codes.Write(7, 4);
        codes.Write(left - 3, 4);
        left = 0;
      } else {
        codes.Write(static_cast<std::uint64_t>(run.Code), 4);
        --left;
      }
    }
    for (std::uint32_t i = 0; i < run.Count; ++i) {
      const auto hunk = static_cast<std::uint32_t>(map.Expected.size());
      TChdHunk entry;
      entry.Offset = next;
      switch (run.Code) {
        case 0:
        case 4:
          entry.Kind = run.Code == 0 ? TChdHunkKind::Codec0 : TChdHunkKind::Uncompressed;
          entry.Length = run.Code == 0 ? run.Length : kHunkBytes;
          entry.Crc = static_cast<std::uint16_t>(run.Crc >= 0 ? run.Crc : static_cast<int>(hunk));
          entry.HasCrc = true;
          if (run.Code == 0) fields.Write(entry.Length, lengthBits);
          fields.Write(entry.Crc, 16);
          next += entry.Length;
          break;
        case 5:
          entry.Kind = TChdHunkKind::Copy;
          entry.Offset = lastCopy = run.Source;
          fields.Write(run.Source, copyBits);
          break;
        case 10:
          ++lastCopy;
          [[fallthrough]];
        case 9:
          entry.Kind = TChdHunkKind::Copy;
          entry.Offset = lastCopy;
          break;
        default:  // a code that the map does not know, with no fields
          entry.Kind = static_cast<TChdHunkKind>(run.Code);
      }
      rows += static_cast<char>(entry.Kind);
      Put(rows, entry.Length, 3);
      Put(rows, entry.Offset, 6);
      Put(rows, entry.Crc, 2);
      map.Expected.push_back(entry);
    }
  }
  TChdBitWriter bits;
  for (const auto& [value, count] : codes.Items) bits.Write(value, count);
  for (const auto& [value, count] : fields.Items) bits.Write(value, count);
  const std::string coded = bits.Finish();
  Put(map.Bytes, coded.size(), 4);
  Put(map.Bytes, firstOffset, 6);
  Put(map.Bytes, ChdCrc16(reinterpret_cast<const std::uint8_t*>(rows.data()), rows.size()), 2);
  map.Bytes += static_cast<char>(lengthBits);
  map.Bytes += static_cast<char>(copyBits);
  map.Bytes += std::string(2, '\0');  // no parent bits, a byte unused
  map.Bytes += coded;
  return map;
}

TChdMapLayout Layout(std::uint32_t hunkCount) {
  return TChdMapLayout{true, 0, hunkCount, kHunkBytes, 2448, false};
}

void ExpectSame(const TChdHunk& got, const TChdHunk& expected, std::uint32_t hunk) {
  EXPECT_EQ(got.Kind, expected.Kind) << "hunk " << hunk;
  EXPECT_EQ(got.Length, expected.Length) << "hunk " << hunk;
  EXPECT_EQ(got.Offset, expected.Offset) << "hunk " << hunk;
  EXPECT_EQ(got.Crc, expected.Crc) << "hunk " << hunk;
  EXPECT_EQ(got.HasCrc, expected.HasCrc) << "hunk " << hunk;
}

// Runs of every kind that cross the checkpoints of small blocks: a repeat begun in one block and ended in a
// later one, copies that follow the last copy across a block's start, offsets that add up over blocks.
std::vector<TRun> MixedRuns() {
  return {{0, 5, 300},  {4, 1},   {5, 1, 0, 2}, {9, 40}, {10, 3},  {0, 300, 1000},
          {5, 2, 0, 7}, {10, 25}, {4, 20},      {9, 1},  {0, 2, 5}};
}

TEST(ChdMapTest, EntriesDecodedAgainFromAnyCheckpointAgreeWithTheMap) {
  const TWrittenMap written = WriteMap(MixedRuns(), 5000);
  const auto count = static_cast<std::uint32_t>(written.Expected.size());
  const std::unique_ptr<TImageMedium> file = MakeMemoryMedium(written.Bytes);
  std::mt19937 random(3);
  for (const std::uint32_t blockHunks : {0U, 1U, 3U, 7U, 64U, count}) {
    TChdMap map(*file, Layout(count), {}, blockHunks);
    // In order, backwards, and at random, so that blocks are dropped and decoded again.
    for (std::uint32_t hunk = 0; hunk < count; ++hunk)
      ExpectSame(map.Entry(hunk), written.Expected[hunk], hunk);
    for (std::uint32_t hunk = count; hunk-- > 0;) ExpectSame(map.Entry(hunk), written.Expected[hunk], hunk);
    for (int i = 0; i < 200; ++i) {
      const auto hunk = static_cast<std::uint32_t>(random() % count);
      ExpectSame(map.Entry(hunk), written.Expected[hunk], hunk);
    }
  }
  // Every copy followed to the hunk it repeats, forwards and backwards, through chains of copies.
  const auto sourceOf = [&](std::uint32_t hunk) {
    while (written.Expected[hunk].Kind == TChdHunkKind::Copy)
      hunk = static_cast<std::uint32_t>(written.Expected[hunk].Offset);
    return hunk;
  };
  for (const std::uint32_t blockHunks : {3U, 64U}) {
    TChdMap map(*file, Layout(count), {}, blockHunks);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t hunk = pass == 0 ? i : count - 1 - i;
        std::uint32_t followed = hunk;
        const TChdHunk entry = map.Resolved(followed);
        EXPECT_EQ(followed, sourceOf(hunk)) << "hunk " << hunk;
        ExpectSame(entry, written.Expected[sourceOf(hunk)], hunk);
      }
    }
  }
  // A copy is followed to the hunk it repeats: hunk 6 copies hunk 2, which 7 to 46 copy after it.
  TChdMap map(*file, Layout(count), {}, 3);
  std::uint32_t hunk = 30;
  const TChdHunk source = map.Resolved(hunk);
  EXPECT_EQ(hunk, 2U);
  EXPECT_EQ(source.Kind, TChdHunkKind::Codec0);
  // Hunk 350 copies hunk 7, itself a copy of hunk 2.
  hunk = 350;
  EXPECT_EQ(map.Resolved(hunk).Kind, TChdHunkKind::Codec0);
  EXPECT_EQ(hunk, 2U);
}

// What the map refuses, at hunks past the first checkpoints, and in which order: the map's own faults before
// those of an entry that the reader checks.
TEST(ChdMapTest, DamagedMapsAreRefusedWithTheirReason) {
  const auto checkAt = [](std::uint32_t bad) {
    return [bad](std::uint32_t hunk, const TChdHunk&) {
      if (hunk == bad) throw EImageUnreadable("hunk " + std::to_string(hunk) + " is checked and refused");
    };
  };
  struct TCase {
    const char* Name;
    std::vector<TRun> Runs;
    std::string Reason;
    TChdMap::TCheck Check;
    int Cut = 0;  // bytes cut from the map's end
    bool BadCrc = false;
  };
  const std::vector<TCase> cases = {
      {"a copy of a later hunk",
       {{0, 130, 100}, {5, 1, 0, 200}, {0, 100, 100}},
       "the CHD's hunk map is damaged (hunk 130 copies hunk 200, which does not come before it)",
       {}},
      {"a copy of itself",
       {{0, 130, 100}, {5, 1, 0, 130}},
       "the CHD's hunk map is damaged (hunk 130 copies hunk 130, which does not come before it)",
       {}},
      {"an unknown kind",
       {{0, 140, 100}, {14, 1}, {0, 3, 100}},
       "the CHD's hunk map is damaged (hunk 140 has the unknown kind 14)",
       {}},
      {"a CRC that does not match",
       {{0, 200, 100}},
       "the CHD's hunk map is damaged (its CRC does not match)",
       {},
       0,
       true},
      {"fields cut short", {{0, 200, 100}}, "the CHD is cut short: its hunk map is incomplete", {}, 40},
      {"an entry that the reader refuses", {{0, 200, 100}}, "hunk 150 is checked and refused", checkAt(150)},
      {"the first of two refused entries",
       {{0, 200, 100}},
       "hunk 70 is checked and refused",
       [](std::uint32_t hunk, const TChdHunk&) {
         if (hunk == 70 || hunk == 150)
           throw EImageUnreadable("hunk " + std::to_string(hunk) + " is checked and refused");
       }},
      {"a copy fault before a refused entry",
       {{0, 100, 100}, {5, 1, 0, 150}, {0, 99, 100}},
       "the CHD's hunk map is damaged (hunk 100 copies hunk 150, which does not come before it)",
       checkAt(50)},
      {"a CRC fault before a copy fault",
       {{0, 100, 100}, {5, 1, 0, 150}},
       "the CHD's hunk map is damaged (its CRC does not match)",
       checkAt(50),
       0,
       true},
  };
  for (const TCase& c : cases) {
    TWrittenMap written = WriteMap(c.Runs, 5000);
    const auto count = static_cast<std::uint32_t>(written.Expected.size());
    if (c.BadCrc) written.Bytes[11] = static_cast<char>(written.Bytes[11] ^ 1);
    if (c.Cut > 0) {
      written.Bytes.resize(written.Bytes.size() - static_cast<std::size_t>(c.Cut));
      const std::uint64_t coded = written.Bytes.size() - 16;
      for (int i = 0; i < 4; ++i)
        written.Bytes[static_cast<std::size_t>(i)] = static_cast<char>(coded >> (8 * (3 - i)));
    }
    const std::unique_ptr<TImageMedium> file = MakeMemoryMedium(written.Bytes);
    try {
      TChdMap map(*file, Layout(count), c.Check);
      ADD_FAILURE() << c.Name << ": opened";
    } catch (const EImageUnreadable& failure) {
      EXPECT_EQ(std::string(failure.what()), c.Reason) << c.Name;
    }
  }
  // A map whose coded bytes lie past the file's end.
  TWrittenMap written = WriteMap({{0, 10, 100}}, 5000);
  written.Bytes.resize(written.Bytes.size() - 1);
  const std::unique_ptr<TImageMedium> file = MakeMemoryMedium(written.Bytes);
  try {
    TChdMap map(*file, Layout(10));
    ADD_FAILURE() << "opened";
  } catch (const EImageUnreadable& failure) {
    EXPECT_EQ(std::string(failure.what()), "the CHD is cut short: its hunk map lies past its end (" +
                                               std::to_string(written.Bytes.size()) + " bytes)");
  }
}

// A CHD of frames (a multiple of 8) of zeros as one raw Mode 1 track, under the map of runs: its hunks of
// codec 0 or stored lie one after another, stored zeros, each with the zeros' CRC.
std::string ChdOfZeroHunks(std::uint64_t frames, std::vector<TRun> runs) {
  const std::string record = "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:" + std::to_string(frames) +
                             " PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
  std::string metadata = "CHT2";
  Put(metadata, 1, 1);
  Put(metadata, record.size() + 1, 3);
  Put(metadata, 0, 8);
  metadata += record + '\0';
  const std::uint64_t firstHunk = 124 + metadata.size();
  const std::string zeros(kHunkBytes, '\0');
  const int crc = ChdCrc16(reinterpret_cast<const std::uint8_t*>(zeros.data()), zeros.size());
  std::string stored;
  for (TRun& run : runs) {
    if (run.Code != 4) continue;
    run.Crc = crc;
    for (std::uint32_t i = 0; i < run.Count; ++i) stored += zeros;
  }
  const TWrittenMap map = WriteMap(runs, firstHunk);
  std::string header = "MComprHD";
  Put(header, 124, 4);
  Put(header, 5, 4);
  header += "cdzl";
  header.append(12, '\0');
  Put(header, frames * 2448, 8);
  Put(header, firstHunk + stored.size(), 8);
  Put(header, 124, 8);
  Put(header, kHunkBytes, 4);
  Put(header, 2448, 4);
  header.append(60, '\0');
  return header + metadata + stored + map.Bytes;
}

// The CHD writer above, checked by chdman's listing of the hunks' kinds, and by reading it back.
TEST(ChdMapTest, ChdsOfMapsWrittenHereAreReadByChdman) {
  if (std::system("command -v chdman >/dev/null 2>&1") != 0) GTEST_SKIP() << "chdman is not installed";
  testing::TTempDir dir;
  const std::string chd = ChdOfZeroHunks(8 * 400, {{4, 1}, {5, 1, 0, 0}, {9, 300}, {4, 8}, {10, 90}});
  const auto path = dir.Write("written.chd", chd);
  std::string listing;
  if (FILE* pipe = ::popen(("chdman info -v -i '" + path.string() + "' 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) listing.append(buffer, got);
    ::pclose(pipe);
  }
  EXPECT_TRUE(std::regex_search(listing, std::regex(R"(\b391 +97\.8% +Copy from self)"))) << listing;
  EXPECT_TRUE(std::regex_search(listing, std::regex(R"(\b9 +2\.2% +Uncompressed)"))) << listing;
  // chdman's extraction follows every entry to its bytes and checks their CRCs.
  ASSERT_EQ(std::system(("chdman extractcd -f -i '" + path.string() + "' -o '" + (dir / "out.cue").string() +
                         "' -ob '" + (dir / "out.bin").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(testing::ReadFileBytes(dir / "out.bin"), std::string(3200 * 2352, '\0'));
  TChdImage image = OpenChd(MakeMemoryMedium(chd));
  std::string bytes(static_cast<std::size_t>(image.Frames->Size()), '\x01');
  EXPECT_EQ(image.Frames->ReadAt(0, bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(bytes, std::string(bytes.size(), '\0'));
}

#ifndef QUILLMAR_UNDER_ASAN
// A CHD of the largest CD the reader takes (4 x 445,500 frames) whose hunks all copy its first: a file of
// a few kilobytes whose map has 222,750 entries. Opening it and reading across it keeps no more than the
// hunk cache and a map of bounded size (its entries alone took 5.3 MB).
TEST(ChdMapTest, TheMapOfTheLargestCdKeepsBoundedMemory) {
  constexpr std::uint64_t kFrames = 4ULL * 445500;
  const auto hunks = static_cast<std::uint32_t>((kFrames * 2448 + kHunkBytes - 1) / kHunkBytes);
  const std::string chd = ChdOfZeroHunks(kFrames, {{4, 1}, {5, 1, 0, 0}, {9, hunks - 2}});
  ASSERT_LT(chd.size(), 64U * 1024);

  const std::size_t before = mallinfo2().uordblks;
  TChdImage image = OpenChd(MakeMemoryMedium(chd));
  const std::size_t opened = mallinfo2().uordblks;
  std::size_t peak = opened;
  std::vector<char> frame(2448);
  for (std::int64_t at = 0; at < image.Frames->Size(); at += image.Frames->Size() / 1000) {
    ASSERT_EQ(image.Frames->ReadAt(at, frame.data(), frame.size()), frame.size());
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 2448);
    peak = std::max(peak, mallinfo2().uordblks);
  }
  EXPECT_LT(opened - before, chd.size() + 256 * 1024) << opened - before;
  EXPECT_LT(peak - before, chd.size() + kChdCacheBytes + 256 * 1024) << peak - before;
}
#endif

}  // namespace
}  // namespace quillmar
