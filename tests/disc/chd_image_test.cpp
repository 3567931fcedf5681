// CHD images made by chdman from cue sheets and raw sectors written here: every codec, copies of hunks, the
// track list, and the refusals of CHDs that can't be read.
#include "disc/chd_image.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "disc/cd_sector_ecc.h"
#include "disc/chd_map.h"
#include "disc/chd_writer.h"
#include "disc/decoded_medium.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

bool HaveChdman() {
  return std::system("command -v chdman >/dev/null 2>&1") == 0;
}

void RunTool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  std::array<char, 4096> buffer{};
  while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
    text.append(buffer.data(), got);
  ::pclose(pipe);
  return text;
}

// 2048 bytes of one of several kinds, so that every codec finds hunks it codes best and some hunks of noise
// that none codes.
std::string Payload(int sector, std::mt19937& random) {
  std::string bytes(2048, '\0');
  switch (sector / 8 % 7) {  // one kind a hunk of 8 frames
    case 0:
    case 1:
    case 2:  // a slow wave of 16-bit stereo samples, as FLAC codes best
      for (int i = 0; i < 512; ++i) {
        const auto sample = static_cast<std::int16_t>(9000 * std::sin((sector * 512 + i) / 40.0));
        bytes[4 * i] = bytes[4 * i + 2] = static_cast<char>(sample >> 8);
        bytes[4 * i + 1] = bytes[4 * i + 3] = static_cast<char>(sample);
      }
      break;
    case 3:  // text
      for (int i = 0; i < 2048; ++i) bytes[i] = "the archive follows the palette table. "[(i + sector) % 39];
      break;
    case 4:  // zeros
      break;
    default:  // noise
      for (char& byte : bytes) byte = static_cast<char>(random());
  }
  return bytes;
}

std::uint32_t Edc(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t edc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    edc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) edc = (edc >> 1) ^ ((edc & 1) != 0 ? 0xD8018001U : 0);
  }
  return edc;
}

// A raw Mode 1 sector at the disc address lba, with its sync, header, EDC and parity.
std::string RawMode1Sector(int lba, const std::string& data) {
  std::array<std::uint8_t, 2352> sector{};
  for (int i = 1; i <= 10; ++i) sector[static_cast<std::size_t>(i)] = 0xFF;
  const int address = lba + 150;
  const auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); };
  sector[12] = bcd(address / 75 / 60);
  sector[13] = bcd(address / 75 % 60);
  sector[14] = bcd(address % 75);
  sector[15] = 1;
  std::copy(data.begin(), data.end(), sector.begin() + 16);
  const std::uint32_t edc = Edc(sector.data(), 0x810);
  for (int i = 0; i < 4; ++i)
    sector[static_cast<std::size_t>(0x810 + i)] = static_cast<std::uint8_t>(edc >> (8 * i));
  GenerateSectorEcc(sector.data());
  return std::string(sector.begin(), sector.end());
}

std::string RawMode1Track(int sectors, int firstLba, unsigned seed) {
  std::mt19937 random(seed);
  std::string track;
  for (int s = 0; s < sectors; ++s) track += RawMode1Sector(firstLba + s, Payload(s, random));
  return track;
}

// The frames that a CHD of these tracks (their frame bytes, 2352 each, or 2048 for cooked ones) holds: each
// frame with 96 zero bytes of subchannel, each track padded with zero frames to a multiple of 4.
std::string ChdFrames(const std::vector<std::pair<std::string, int>>& tracks) {
  std::string frames;
  for (const auto& [bytes, frameBytes] : tracks) {
    const std::size_t count = bytes.size() / static_cast<std::size_t>(frameBytes);
    for (std::size_t f = 0; f < count; ++f) {
      std::string frame =
          bytes.substr(f * static_cast<std::size_t>(frameBytes), static_cast<std::size_t>(frameBytes));
      frame.resize(kChdFrameBytes, '\0');
      frames += frame;
    }
    for (std::size_t f = count; f % 4 != 0; ++f) frames += std::string(kChdFrameBytes, '\0');
  }
  return frames;
}

// Where two byte strings first differ, for a failure's message that does not print megabytes.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(
      got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), expected.size())),
      expected.begin());
  return ::testing::AssertionFailure() << "lengths " << got.size() << " and " << expected.size()
                                       << ", first difference at byte " << (differ.first - got.begin());
}

std::string ReadAllFrames(TImageMedium& frames) {
  std::string bytes(static_cast<std::size_t>(frames.Size()), '\0');
  // Pieces that cross hunk boundaries at odd places.
  std::size_t at = 0;
  for (std::size_t piece = 1000; at < bytes.size(); piece = piece * 7 % 30011 + 1) {
    const std::size_t got = frames.ReadAt(static_cast<std::int64_t>(at), bytes.data() + at, piece);
    if (got == 0) break;
    at += got;
  }
  bytes.resize(at);
  return bytes;
}

TChdImage Open(const fs::path& path) {
  return OpenChd(OpenFileMedium(path.string(), path.string()));
}

std::string Refusal(const fs::path& path) {
  try {
    TChdImage image = Open(path);
    ReadAllFrames(*image.Frames);
  } catch (const EImageUnreadable& failure) {
    return failure.what();
  }
  return "(read)";
}

void PatchFile(const fs::path& path, std::uint64_t position, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(position));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint64_t BigEndianAt(const std::string& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i)
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The hunk map of a CHD made here, decoded, to find a hunk of some kind in the file.
std::vector<TChdHunk> MapOf(const fs::path& path) {
  const std::string file = testing::ReadFileBytes(path);
  const std::uint64_t logical = BigEndianAt(file, 32, 8);
  const std::uint64_t mapOffset = BigEndianAt(file, 40, 8);
  const auto hunkBytes = static_cast<std::uint32_t>(BigEndianAt(file, 56, 4));
  const auto hunkCount = static_cast<std::uint32_t>((logical + hunkBytes - 1) / hunkBytes);
  return DecodeCompressedChdMap(reinterpret_cast<const std::uint8_t*>(file.data()) + mapOffset,
                                file.size() - mapOffset, hunkCount, hunkBytes, 2448);
}

class TChdFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveChdman()) GTEST_SKIP() << "chdman is not installed";
  }

  // A CHD of the cue sheet, made by chdman with the codecs given ("" for chdman's own choice).
  fs::path MakeChd(const std::string& cue, const std::string& codecs, const std::string& name = "disc.chd",
                   int hunkFrames = 8) {
    const fs::path chd = Dir / name;
    RunTool("timeout 300 chdman createcd -f -i '" + (Dir / cue).string() + "' -o '" + chd.string() +
            "' -hs " + std::to_string(hunkFrames * 2448) + (codecs.empty() ? "" : " -c " + codecs));
    return chd;
  }

  // Two CHDs of one Mode 1 track each, of the patterns firstSeed and secondSeed, in two codecs: "first.chd"
  // and "second.chd".
  struct TTwoChds {
    std::string First, Second;  // their tracks' bytes
    fs::path FirstChd, SecondChd;
  };
  TTwoChds MakeTwoChds(int firstSeed, int secondSeed) {
    TTwoChds two{RawMode1Track(120, 0, firstSeed), RawMode1Track(120, 0, secondSeed), {}, {}};
    for (const char* name : {"first", "second"}) {
      Dir.Write(std::string(name) + ".bin", name[0] == 'f' ? two.First : two.Second);
      Dir.Write(
          std::string(name) + ".cue",
          "FILE \"" + std::string(name) + ".bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    }
    two.FirstChd = MakeChd("first.cue", "cdzl", "first.chd");
    two.SecondChd = MakeChd("second.cue", "cdlz", "second.chd");
    return two;
  }

  TTempDir Dir;
};

struct TCodecCase {
  const char* Codecs;
  std::vector<const char*> KindsShown;  // hunk kinds that chdman's listing must show, so each path is taken
  int HunkFrames = 8;                   // from 27 on (66,096 bytes), a hunk's coded length takes 3 bytes
};

class TChdCodecTest : public TChdFixture, public ::testing::WithParamInterface<TCodecCase> {};

TEST_P(TChdCodecTest, RawMode1TrackReadsBackByteExactWithItsPlace) {
  const std::string track = RawMode1Track(301, 0, 11);
  Dir.Write("disc.bin", track);
  Dir.Write("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const fs::path chd = MakeChd("disc.cue", GetParam().Codecs, "disc.chd", GetParam().HunkFrames);
  const std::string listing = Output("chdman info -v -i '" + chd.string() + "'");
  for (const char* kind : GetParam().KindsShown)
    EXPECT_NE(listing.find(kind), std::string::npos) << kind << "\n" << listing;

  TChdImage image = Open(chd);
  EXPECT_TRUE(SameBytes(ReadAllFrames(*image.Frames), ChdFrames({{track, 2352}})));
  // Again through a reader's own view, which keeps the hunk it read last.
  TChdFramesReader reader(std::move(image.Frames));
  EXPECT_TRUE(SameBytes(ReadAllFrames(reader), ChdFrames({{track, 2352}})));
  ASSERT_EQ(image.Tracks.size(), 1U);
  EXPECT_EQ(image.Tracks[0].File, "");
  EXPECT_EQ(image.Tracks[0].Session, 1);
  EXPECT_EQ(image.Tracks[0].Place.Start, 0);
  EXPECT_EQ(image.Tracks[0].Place.Layout.FrameBytes, 2448);
  EXPECT_EQ(image.Tracks[0].Place.Layout.DataStart, 16);
  EXPECT_EQ(image.Tracks[0].Place.Sectors, 301);

  // chdman's map (its runs, copies and codecs) decoded again from a checkpoint every few hunks gives the
  // entries of one pass over it.
  const std::string file = testing::ReadFileBytes(chd);
  const auto hunkBytes = static_cast<std::uint32_t>(BigEndianAt(file, 56, 4));
  const TChdMapLayout layout{
      BigEndianAt(file, 16, 4) != 0,
      BigEndianAt(file, 40, 8),
      static_cast<std::uint32_t>((BigEndianAt(file, 32, 8) + hunkBytes - 1) / hunkBytes),
      hunkBytes,
      2448,
      false};
  const std::unique_ptr<TImageMedium> medium = MakeMemoryMedium(file);
  TChdMap whole(*medium, layout, {}, layout.HunkCount);
  for (const std::uint32_t every : {1U, 3U, 5U}) {
    TChdMap map(*medium, layout, {}, every);
    for (std::uint32_t hunk = layout.HunkCount; hunk-- > 0;) {
      const TChdHunk got = map.Entry(hunk), expected = whole.Entry(hunk);
      EXPECT_TRUE(got.Kind == expected.Kind && got.Length == expected.Length &&
                  got.Offset == expected.Offset && got.Crc == expected.Crc && got.HasCrc == expected.HasCrc)
          << "hunk " << hunk << " of checkpoints every " << every;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, TChdCodecTest,
                         ::testing::Values(TCodecCase{"cdzl", {"CD Deflate"}},
                                           TCodecCase{"cdlz", {"CD LZMA"}}, TCodecCase{"cdfl", {"CD FLAC"}},
                                           TCodecCase{"", {"CD LZMA", "CD Deflate", "CD FLAC"}},
                                           TCodecCase{"cdfl,cdzl", {"CD FLAC", "CD Deflate"}},
                                           TCodecCase{"zlib", {"Deflate"}}, TCodecCase{"lzma", {"LZMA"}},
                                           TCodecCase{"none", {}}, TCodecCase{"cdzl", {"CD Deflate"}, 27},
                                           TCodecCase{"cdlz", {"CD LZMA"}, 27},
                                           TCodecCase{"cdfl", {"CD FLAC"}, 27}));

// chdman leaves out the sync and parity of a sector only when they are right, so a CHD of sectors with our
// parity is much smaller than one of the same sectors with their parity cleared only if ours is right.
TEST_F(TChdFixture, SectorParityIsWhatChdmanChecksAndLeavesOut) {
  std::mt19937 random(5);
  std::string right;
  std::string cleared;
  for (int s = 0; s < 200; ++s) {
    std::string data(2048, '\0');
    for (char& byte : data) byte = static_cast<char>(random());
    std::string sector = RawMode1Sector(s, data);
    right += sector;
    std::fill(sector.begin() + 0x81C, sector.end(), '\0');
    cleared += sector;
  }
  Dir.Write("right.bin", right);
  Dir.Write("cleared.bin", cleared);
  Dir.Write("right.cue", "FILE \"right.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  Dir.Write("cleared.cue", "FILE \"cleared.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const auto rightSize = fs::file_size(MakeChd("right.cue", "cdzl", "right.chd"));
  const auto clearedSize = fs::file_size(MakeChd("cleared.cue", "cdzl", "cleared.chd"));
  // 276 bytes of parity a sector that can't be compressed, had they been kept.
  EXPECT_LT(rightSize, clearedSize + 200 * 20);
  EXPECT_TRUE(SameBytes(ReadAllFrames(*Open(Dir / "right.chd").Frames), ChdFrames({{right, 2352}})));
}

// Cooked sectors, where equal hunks (the zeros of an ISO's system area, the padding) are stored once and
// copied; and the other track types with where their data bytes lie.
struct TLayoutCase {
  const char* CueMode;
  int FrameBytes;
  int DataStart;
};

class TChdLayoutTest : public TChdFixture, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(TChdLayoutTest, TrackDataLiesWhereItsTypeSays) {
  std::mt19937 random(3);
  std::string track;
  for (int s = 0; s < 130; ++s) {
    std::string frame(static_cast<std::size_t>(GetParam().FrameBytes), '\0');
    // The first 40 sectors are zero, as an image's system area is: hunks that chdman stores once.
    if (s >= 40) {
      for (char& byte : frame) byte = static_cast<char>(random() % 5);
      if (GetParam().FrameBytes == 2352) {
        std::copy_n("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12, frame.begin());
        frame[15] = GetParam().DataStart == 16 ? 1 : 2;
      }
    }
    track += frame;
  }
  Dir.Write("disc.bin", track);
  Dir.Write("disc.cue", std::string("FILE \"disc.bin\" BINARY\n  TRACK 01 ") + GetParam().CueMode +
                            "\n    INDEX 01 00:00:00\n");
  const fs::path chd = MakeChd("disc.cue", "cdzl");
  EXPECT_NE(Output("chdman info -v -i '" + chd.string() + "'").find("Copy from self"), std::string::npos);
  TChdImage image = Open(chd);
  EXPECT_TRUE(SameBytes(ReadAllFrames(*image.Frames), ChdFrames({{track, GetParam().FrameBytes}})));
  ASSERT_EQ(image.Tracks.size(), 1U);
  EXPECT_EQ(image.Tracks[0].Place.Layout.DataStart, GetParam().DataStart);
  EXPECT_EQ(image.Tracks[0].Place.Sectors, 130);
}

INSTANTIATE_TEST_SUITE_P(Types, TChdLayoutTest,
                         ::testing::Values(TLayoutCase{"MODE1/2048", 2048, 0},
                                           TLayoutCase{"MODE1/2352", 2352, 16},
                                           TLayoutCase{"MODE2/2352", 2352, 24},
                                           TLayoutCase{"MODE2/2336", 2336, 8}));

// A data track after audio tracks (as on a CD-Extra disc), a pregap held in the bin, and padding between
// the tracks: each data track's place, its sectors as chdman's own extraction gives them.
TEST_F(TChdFixture, DataTracksArePlacedAfterPaddedTracksAndStoredPregaps) {
  std::mt19937 random(9);
  std::string audio(2352 * 75, '\0');
  for (char& byte : audio) byte = static_cast<char>(random());
  const std::string first = RawMode1Track(101, 0, 21);
  // 150 frames of pregap before INDEX 01 in the same bin.
  const std::string second = RawMode1Track(150 + 90, 101 + 75, 22);
  Dir.Write("first.bin", first);
  Dir.Write("audio.bin", audio);
  Dir.Write("second.bin", second);
  Dir.Write(
      "disc.cue",
      "FILE \"first.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
      "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"second.bin\" BINARY\n  TRACK 03 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
  const fs::path chd = MakeChd("disc.cue", "");
  TChdImage image = Open(chd);
  ASSERT_EQ(image.Tracks.size(), 2U);
  EXPECT_EQ(image.Tracks[0].Place.Start, 0);
  EXPECT_EQ(image.Tracks[0].Place.Sectors, 101);
  // 101 frames padded to 104, 75 of audio to 76, then the 150 of pregap.
  EXPECT_EQ(image.Tracks[1].Place.Start, (104 + 76 + 150) * 2448);
  EXPECT_EQ(image.Tracks[1].Place.Sectors, 90);

  // chdman's extraction writes the tracks one after the other, unpadded, with the stored pregap.
  RunTool("timeout 300 chdman extractcd -f -i '" + chd.string() + "' -o '" + (Dir / "out.cue").string() +
          "' -ob '" + (Dir / "out.bin").string() + "'");
  const std::string extracted = testing::ReadFileBytes(Dir / "out.bin");
  for (std::size_t t = 0; t < 2; ++t) {
    const std::size_t extractedStart = t == 0 ? 0 : (101 + 75 + 150) * 2352;
    for (std::int64_t s = 0; s < image.Tracks[t].Place.Sectors; s += 7) {
      std::string frame(2352, '\0');
      image.Frames->ReadAt(image.Tracks[t].Place.Start + s * 2448, frame.data(), frame.size());
      ASSERT_EQ(frame, extracted.substr(extractedStart + static_cast<std::size_t>(s) * 2352, 2352))
          << "track " << t << " sector " << s;
    }
  }
}

// A data track and an audio track of noise with its subchannel, which no codec makes smaller, from a cdrdao
// sheet: hunks coded and hunks stored as they are, then each damaged.
TEST_F(TChdFixture, StoredHunksReadAndDamagedHunksAreRefusedWhenRead) {
  const std::string data = RawMode1Track(400, 0, 13);
  std::mt19937 random(2);
  std::string noise(2448 * 64, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  Dir.Write("disc.bin", data);
  Dir.Write("noise.bin", noise);
  // Lengths in minutes, seconds and frames: 400 frames and 64.
  Dir.Write("disc.toc",
            "CD_ROM\n\nTRACK MODE1_RAW\nDATAFILE \"disc.bin\" 00:05:25\n\n"
            "TRACK AUDIO RW_RAW\nFILE \"noise.bin\" 0 00:00:64\n");
  const fs::path chd = MakeChd("disc.toc", "cdzl");
  EXPECT_NE(Output("chdman info -v -i '" + chd.string() + "'").find("Uncompressed"), std::string::npos);
  {
    TChdImage image = Open(chd);
    // The audio frames are stored as the sheet's file holds them, subchannel and all.
    EXPECT_TRUE(SameBytes(ReadAllFrames(*image.Frames), ChdFrames({{data, 2352}, {noise, 2448}})));
    ASSERT_EQ(image.Tracks.size(), 1U);
    EXPECT_EQ(image.Tracks[0].Place.Sectors, 400);
  }
  const std::vector<TChdHunk> map = MapOf(chd);
  const auto find = [&](TChdHunkKind kind) {
    for (std::size_t i = 0; i < map.size(); ++i) {
      if (map[i].Kind == kind) return i;
    }
    throw std::runtime_error("no such hunk");
  };
  const std::string original = testing::ReadFileBytes(chd);

  // A byte of a hunk stored as it is: only its CRC tells.
  const std::size_t stored = find(TChdHunkKind::Uncompressed);
  PatchFile(chd, map[stored].Offset + 3000,
            std::string(1, static_cast<char>(original[map[stored].Offset + 3000] ^ 0x40)));
  {
    TChdImage image = Open(chd);
    std::string bytes(100, '\0');
    EXPECT_EQ(image.Frames->ReadAt(0, bytes.data(), bytes.size()), 100U);  // other hunks still read
    try {
      image.Frames->ReadAt(static_cast<std::int64_t>(stored) * 19584 + 5, bytes.data(), bytes.size());
      ADD_FAILURE() << "read";
    } catch (const EImageUnreadable& failure) {
      EXPECT_STREQ(
          failure.what(),
          ("hunk " + std::to_string(stored) + " of the CHD is damaged (its CRC does not match)").c_str());
    }
  }
  // A byte of a deflated hunk: the deflate fails, or its CRC does.
  Dir.Write("disc.chd", original);
  const std::size_t coded = find(TChdHunkKind::Codec0);
  PatchFile(chd, map[coded].Offset + map[coded].Length / 2,
            std::string(1, static_cast<char>(original[map[coded].Offset + map[coded].Length / 2] ^ 0x10)));
  const std::string refusal = Refusal(chd);
  const std::string name = "hunk " + std::to_string(coded) + " of the CHD is damaged (";
  EXPECT_TRUE(refusal == name + "its CRC does not match)" ||
              refusal == name + "its cdzl coding can't be decoded)")
      << refusal;
}

// Readers on several threads at once, as an export's workers read (half of them through views of their own):
// each reads every hunk, in an order of its own, through a cache smaller than the image; each gets the
// frames that one reader gets, and each meets the damaged hunk's refusal, never bytes that another thread
// left half decoded or the other hunks refused.
TEST_F(TChdFixture, ReadersOnSeveralThreadsShareTheCacheAndEachMeetsTheDamagedHunk) {
  const std::string track = RawMode1Track(1000, 0, 23);
  Dir.Write("disc.bin", track);
  Dir.Write("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const fs::path chd = MakeChd("disc.cue", "");
  const std::vector<TChdHunk> map = MapOf(chd);
  const auto copied = [&](std::size_t hunk) {
    return std::any_of(map.begin(), map.end(), [&](const TChdHunk& entry) {
      return entry.Kind == TChdHunkKind::Copy && entry.Offset == hunk;
    });
  };
  std::size_t damaged = map.size() / 2;
  while (static_cast<int>(map[damaged].Kind) >= 4 || copied(damaged)) ++damaged;
  const std::string original = testing::ReadFileBytes(chd);
  const std::uint64_t flipped = map[damaged].Offset + map[damaged].Length / 2;
  PatchFile(chd, flipped, std::string(1, static_cast<char>(original[flipped] ^ 0x10)));

  const std::string expected = ChdFrames({{track, 2352}});
  const std::size_t hunkBytes = 8 * 2448;
  const std::size_t hunks = (expected.size() + hunkBytes - 1) / hunkBytes;
  ASSERT_GT(hunks * hunkBytes, kChdCacheBytes + 8 * hunkBytes);
  const std::shared_ptr<TChdFrames> frames = Open(chd).Frames;
  constexpr int kThreads = 8;
  std::vector<std::string> faults(kThreads), refusals(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TChdFramesReader view(frames);
      TImageMedium& medium = t % 4 < 2 ? static_cast<TImageMedium&>(view) : *frames;
      std::string bytes(hunkBytes, '\0');
      for (std::size_t i = 0; i < hunks; ++i) {
        // Forward or backward from a start of the thread's own.
        const std::size_t from = static_cast<std::size_t>(t) * hunks / kThreads;
        const std::size_t hunk = t % 2 == 0 ? (from + i) % hunks : (from + hunks - i) % hunks;
        const std::size_t at = hunk * hunkBytes;
        const std::size_t count = std::min(hunkBytes, expected.size() - at);
        try {
          const std::size_t got = medium.ReadAt(static_cast<std::int64_t>(at), bytes.data(), count);
          if (hunk == damaged) {
            faults[static_cast<std::size_t>(t)] += "the damaged hunk read; ";
          } else if (got != count || bytes.compare(0, count, expected, at, count) != 0) {
            faults[static_cast<std::size_t>(t)] += "hunk " + std::to_string(hunk) + " differs; ";
          }
        } catch (const EImageUnreadable& failure) {
          if (hunk == damaged) {
            refusals[static_cast<std::size_t>(t)] = failure.what();
          } else {
            faults[static_cast<std::size_t>(t)] +=
                "hunk " + std::to_string(hunk) + ": " + failure.what() + "; ";
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::regex refusal(
      "hunk " + std::to_string(damaged) +
      R"( of the CHD is damaged \((its CRC does not match|its cd(lz|zl|fl) coding can't be decoded)\))");
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(faults[t], "") << "thread " << t;
    EXPECT_TRUE(std::regex_match(refusals[t], refusal)) << "thread " << t << ": " << refusals[t];
  }
}

// The CHD decoded last, and the plain image read last, are known again by the identity of the file opened,
// without its bytes read: a file put in the place of either (another CHD, a plain image, a CHD again) is read
// as what it is, never through the frames kept.
TEST_F(TChdFixture, AFileReplacingTheChdDecodedLastIsReadAsItself) {
  const auto [first, second, firstChd, secondChd] = MakeTwoChds(3, 4);
  const fs::path path = Dir / "disc.chd";
  const auto decoded = [&] {
    return DecodeFile(OpenFileMedium(path.string(), path.string()), path.string());
  };

  fs::copy_file(firstChd, path);
  for (int open = 0; open < 2; ++open) {
    const TDecodedFile file = decoded();
    ASSERT_TRUE(file.ChdTracks.has_value());
    EXPECT_TRUE(SameBytes(ReadAllFrames(*file.Medium), ChdFrames({{first, 2352}}))) << "open " << open;
  }
  fs::copy_file(secondChd, Dir / "next.chd");
  fs::rename(Dir / "next.chd", path);
  {
    const TDecodedFile file = decoded();
    ASSERT_TRUE(file.ChdTracks.has_value());
    EXPECT_TRUE(SameBytes(ReadAllFrames(*file.Medium), ChdFrames({{second, 2352}})));
  }
  Dir.Write("next.chd", first);
  fs::rename(Dir / "next.chd", path);
  for (int open = 0; open < 2; ++open) {
    const TDecodedFile file = decoded();
    EXPECT_FALSE(file.ChdTracks.has_value());
    EXPECT_TRUE(SameBytes(ReadAllFrames(*file.Medium), first)) << "open " << open;
  }
  // A CHD put in the place of the plain image read last is a CHD again.
  fs::copy_file(secondChd, Dir / "next.chd");
  fs::rename(Dir / "next.chd", path);
  const TDecodedFile file = decoded();
  ASSERT_TRUE(file.ChdTracks.has_value());
  EXPECT_TRUE(SameBytes(ReadAllFrames(*file.Medium), ChdFrames({{second, 2352}})));
}

// A reader reads the CHD that it opened, though another is put at its path before it decodes it: when the
// other has been decoded and kept meanwhile, and when nothing of either is kept.
TEST_F(TChdFixture, AReaderReadsTheChdItOpenedThoughAnotherIsPutAtItsPath) {
  const auto [first, second, firstChd, secondChd] = MakeTwoChds(5, 6);
  const fs::path path = Dir / "disc.chd";
  const auto open = [&] { return OpenFileMedium(path.string(), path.string()); };
  const auto framesOf = [&](std::unique_ptr<TImageMedium> file) {
    const TDecodedFile decoded = DecodeFile(std::move(file), path.string());
    EXPECT_TRUE(decoded.ChdTracks.has_value());
    return ReadAllFrames(*decoded.Medium);
  };
  // The file at path moved aside, where the opens of it keep reading it, and a copy of chd put in its place.
  int asides = 0;
  const auto putInPlace = [&](const fs::path& chd) {
    fs::rename(path, Dir / ("aside" + std::to_string(++asides) + ".chd"));
    fs::copy_file(chd, path);
  };

  fs::copy_file(firstChd, path);
  std::unique_ptr<TImageMedium> early = open();
  putInPlace(secondChd);
  EXPECT_TRUE(SameBytes(framesOf(open()), ChdFrames({{second, 2352}})));
  EXPECT_TRUE(SameBytes(framesOf(std::move(early)), ChdFrames({{first, 2352}})));

  early = open();
  putInPlace(firstChd);
  EXPECT_TRUE(SameBytes(framesOf(std::move(early)), ChdFrames({{second, 2352}})));
  EXPECT_TRUE(SameBytes(framesOf(open()), ChdFrames({{first, 2352}})));
}

TEST_F(TChdFixture, CutDamagedAndUnreadVariantsAreRefusedWithTheirReason) {
  Dir.Write("disc.bin", RawMode1Track(120, 0, 17));
  Dir.Write("disc.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string good = testing::ReadFileBytes(MakeChd("disc.cue", "cdzl"));
  const std::uint64_t mapOffset = BigEndianAt(good, 40, 8);

  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Reason;
  };
  const auto patched = [&](std::size_t at, const std::string& bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  const std::string half = good.substr(0, good.size() / 2);
  const std::string lastByteCut = good.substr(0, good.size() - 1);
  const std::vector<TCase> cases = {
      {"cut in half", half,
       "the CHD is cut short: its hunk map lies past its end (" + std::to_string(half.size()) + " bytes)"},
      {"last byte cut", lastByteCut,
       "the CHD is cut short: its hunk map lies past its end (" + std::to_string(lastByteCut.size()) +
           " bytes)"},
      {"header cut", good.substr(0, 60), "the CHD is cut short: its header lies past its end (60 bytes)"},
      {"header cut in its first bytes", good.substr(0, 12),
       "the CHD is cut short: its header lies past its end (12 bytes)"},
      {"no mark", patched(0, "MComprHX"), "it is not a CHD"},
      {"version 4", patched(12, std::string("\0\0\0\4", 4)),
       "it is a CHD of version 4; only version 5 is read"},
      {"map CRC", patched(mapOffset + 10, std::string(1, static_cast<char>(good[mapOffset + 10] ^ 1))),
       "the CHD's hunk map is damaged (its CRC does not match)"},
      {"unknown codec", patched(16, "cdzs"), "its codec cdzs is not read"},
      {"unit size", patched(60, std::string("\0\0\x09\x30", 4)),
       "its units are of 2352 bytes, not of a CD frame's 2448"},
      {"hunk size", patched(56, std::string("\0\0\x4C\x81", 4)),
       "its hunks of 19585 bytes are not read (only whole frames, up to 1 MiB)"},
      {"track type", patched(good.find("TYPE:MODE1_RAW"), "TYPE:MODE3_RAW"),
       "track 1 is of the unknown type MODE3_RAW"},
      {"track frames", patched(good.find("FRAMES:120"), "FRAMES:999"),
       "the CHD's track list is damaged (track 1 ends at frame 999, past the 120 it holds)"},
      {"track number", patched(good.find("TRACK:1"), "TRACK:2"), "the CHD's track list is damaged (track 1)"},
      {"older track record", patched(good.find("CHT2"), "CHTR"), "(read)"},
      {"GD-ROM", patched(good.find("CHT2"), "CHGD"), "it is a CHD of a GD-ROM, which is not read"},
      {"binary track list", patched(good.find("CHT2"), "CHCD"),
       "its track list is of the old binary kind (CHCD), which is not read"},
      {"DVD", patched(good.find("CHT2"), "DVD "), "it is a CHD of a DVD, which is not read"},
      {"LaserDisc", patched(good.find("CHT2"), "AVAV"), "it is a CHD of a LaserDisc, not of a CD"},
  };
  for (const TCase& c : cases) {
    Dir.Write("case.chd", c.Bytes);
    EXPECT_EQ(Refusal(Dir / "case.chd"), c.Reason) << c.Name;
  }
}

TEST_F(TChdFixture, ChdsOfOtherThanACdAreRefusedWithWhatTheyAre) {
  std::string raw(64 * 1024, '\0');
  std::mt19937 random(1);
  for (char& byte : raw) byte = static_cast<char>(random());
  Dir.Write("raw.img", raw);
  RunTool("timeout 300 chdman createhd -f -i '" + (Dir / "raw.img").string() + "' -o '" +
          (Dir / "hd.chd").string() + "'");
  RunTool("timeout 300 chdman createraw -f -i '" + (Dir / "raw.img").string() + "' -o '" +
          (Dir / "raw.chd").string() + "' -hs 4096 -us 512");
  EXPECT_EQ(Refusal(Dir / "hd.chd"), "it is a CHD of a hard disk, not of a CD");
  EXPECT_EQ(Refusal(Dir / "raw.chd"), "it is a CHD with no CD track list");
}

TEST_F(TChdFixture, AChildOfAParentChdIsRefused) {
  const std::string track = RawMode1Track(200, 0, 31);
  Dir.Write("parent.bin", track);
  Dir.Write("parent.cue", "FILE \"parent.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  std::string changed = track;
  changed[100 * 2352 + 500] ^= 1;
  Dir.Write("child.bin", changed);
  Dir.Write("child.cue", "FILE \"child.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const fs::path parent = MakeChd("parent.cue", "cdzl", "parent.chd");
  RunTool("timeout 300 chdman createcd -f -i '" + (Dir / "child.cue").string() + "' -o '" +
          (Dir / "child.chd").string() + "' -op '" + parent.string() + "'");
  EXPECT_TRUE(std::regex_match(
      Refusal(Dir / "child.chd"),
      std::regex(R"(it needs its parent CHD \(hunk [0-9]+ lies there\), which is not read)")))
      << Refusal(Dir / "child.chd");
}

// The standard check value of CRC-16/CCITT (start 0xFFFF), at every split of the 8-byte steps.
TEST(ChdCrc, GivesTheStandardCheckValue) {
  const std::string text = "123456789123456789";
  EXPECT_EQ(ChdCrc16(reinterpret_cast<const std::uint8_t*>(text.data()), 9), 0x29B1);
  EXPECT_EQ(ChdCrc16(reinterpret_cast<const std::uint8_t*>(text.data()), 0), 0xFFFF);
  EXPECT_EQ(ChdCrc16(reinterpret_cast<const std::uint8_t*>(text.data()), 18), 0xA86D);
}

// The writer of the fuzzing seeds, checked by chdman's extraction: a track with zero hunks (copies), text and
// noise (hunks stored as they are).
TEST_F(TChdFixture, ChdsWrittenInCodeAreReadByChdmanAndByTheReader) {
  std::string frames;
  std::mt19937 random(4);
  for (int f = 0; f < 203; ++f) {
    std::string frame = f >= 64 && f < 120 ? RawMode1Sector(f, Payload(f / 8 % 2 == 0 ? 24 : 32, random))
                                           : std::string(2352, '\0');
    frame += std::string(96, '\0');
    // Noise in the sectors and the subchannel, which deflate can't make smaller.
    if (f >= 160) {
      for (char& byte : frame) byte = static_cast<char>(random());
    }
    frames += frame;
  }
  const fs::path chd = Dir.Write("written.chd", MakeChdImage(frames, "MODE1_RAW"));
  const std::string listing = Output("chdman info -v -i '" + chd.string() + "'");
  for (const char* kind : {"Copy from self", "CD Deflate", "Uncompressed"}) {
    EXPECT_NE(listing.find(kind), std::string::npos) << kind << "\n" << listing;
  }
  RunTool("timeout 300 chdman extractcd -f -i '" + chd.string() + "' -o '" + (Dir / "out.cue").string() +
          "' -ob '" + (Dir / "out.bin").string() + "'");
  std::string sectors;
  for (std::size_t at = 0; at < frames.size(); at += 2448) sectors += frames.substr(at, 2352);
  EXPECT_TRUE(SameBytes(testing::ReadFileBytes(Dir / "out.bin"), sectors));
  TChdImage image = Open(chd);
  std::string padded = frames;
  padded.resize(204 * 2448, '\0');
  EXPECT_TRUE(SameBytes(ReadAllFrames(*image.Frames), padded));
}

#ifndef QUILLMAR_UNDER_ASAN
// Reading every frame of an image many times larger than the cache leaves no more in use than the cache.
TEST_F(TChdFixture, HunkCacheStaysBoundedOverTheWholeImage) {
  const int sectors = 4000;  // 500 hunks, 9.8 MB of frames
  std::mt19937 random(41);
  std::string track;
  for (int s = 0; s < sectors; ++s) {
    std::string data(2048, '\0');
    for (char& byte : data) byte = static_cast<char>(random() % 3);
    track += RawMode1Sector(s, data);
  }
  Dir.Write("big.bin", track);
  Dir.Write("big.cue", "FILE \"big.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  track.clear();
  track.shrink_to_fit();
  TChdImage image = Open(MakeChd("big.cue", "cdzl", "big.chd"));
  std::vector<char> frame(2448);
  image.Frames->ReadAt(0, frame.data(), frame.size());
  const std::size_t before = mallinfo2().uordblks;
  std::size_t peak = before;
  for (std::int64_t at = 0; at < image.Frames->Size(); at += 2448) {
    image.Frames->ReadAt(at, frame.data(), frame.size());
    peak = std::max(peak, mallinfo2().uordblks);
  }
  EXPECT_LT(peak - before, kChdCacheBytes + 256 * 1024);
}
#endif

}  // namespace
}  // namespace quillmar
