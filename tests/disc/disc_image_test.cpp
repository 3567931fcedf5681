// The archive read from inside disc images of every form, and the failures of damaged images.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "disc/archive_location.h"
#include "disc/archive_stream.h"
#include "disc/cue_sheet.h"
#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/disc_images.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::FrameForm;
using testing::TTempDir;

// The same seed gives the same bytes on each run, since the standard lays down the sequence of
// std::mt19937; a failure can be repeated. Each byte is the low eight bits of one draw.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// An archive that ends inside a sector, beside other files and a folder at the image's root.
class TImageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so the tests below need no check of
    // their own.
    if (!testing::HaveXorriso()) GTEST_SKIP() << "xorriso is not installed";
    fs::create_directories(Dir / "root/SUB");
    // 11017 bytes: five full sectors and 777 bytes of a sixth. A reader that rounds the length up
    // to whole sectors would return 1271 bytes too many.
    Archive = RandomBytes(5 * 2048 + 777, 7);
    Dir.Write("root/ALL.DAT", Archive);
    Dir.Write("root/README.TXT", "not the archive");
    // Same name one level down with other contents, so a search that descends into folders would
    // show up as wrong bytes.
    Dir.Write("root/SUB/ALL.DAT", "a deeper archive is not the disc's");
  }

  // The image of the root folder as an ISO file, Rock Ridge names or plain ones.
  fs::path Iso(bool rockRidge = true) {
    const fs::path iso = Dir / (rockRidge ? "disc.iso" : "plain.iso");
    // Made once per test and name; later calls return the same file. Cue sheets that name
    // plain.iso rely on an earlier Iso(false) to have put it in the folder.
    if (!fs::exists(iso)) testing::MakeIsoImage(Dir / "root", iso, "SAMPLE_DISC", rockRidge);
    return iso;
  }
  // Wraps the ISO's 2048-byte sectors in the given raw form. The default here is plain names,
  // unlike Iso(), so a test that compares raw and plain bytes has to ask for Iso(false).
  fs::path Raw(const std::string& name, FrameForm form, bool rockRidge = false) {
    return Dir.Write(name, testing::WrapSectors(testing::ReadFileBytes(Iso(rockRidge)), form));
  }

  TTempDir Dir;
  std::string Archive;
};

// Returns what was really read, cut to the count the stream reports. Asking for more than the
// archive holds therefore shows where the stream ends.
std::string ReadAll(const ArchiveLocation& location, std::size_t count) {
  TArchiveStream stream(location);
  std::string bytes(count, '\0');
  bytes.resize(stream.Read(bytes.data(), count));
  return bytes;
}

TEST_F(TImageFixture, EveryFormReadsTheArchiveByteForByte) {
  // Written before the list below, because two of its cue sheets name game.bin as their track
  // file.
  const fs::path bin = Raw("game.bin", FrameForm::Mode2Form1Raw);
  Dir.Write("audio.bin", std::string(2352 * 300, '\x11'));
  struct TCase {
    std::string Name;
    fs::path Path;
  };
  // The entries are evaluated from top to bottom, and some depend on that: iso.cue names the
  // plain.iso made by the second entry, and bare.cue the mode2.bin written a few entries above it.
  // In the last one the comma operator writes offset.bin first and then yields the sheet's path;
  // its 150 leading sectors match INDEX 01 at 00:02:00.
  const std::vector<TCase> cases = {
      {"ISO, Rock Ridge names", Iso(true)},
      {"ISO, plain names with version", Iso(false)},
      {"a plain .img", Dir.Write("disc.img", testing::ReadFileBytes(Iso(false)))},
      {"raw Mode 1", Raw("mode1.bin", FrameForm::Mode1Raw)},
      {"raw Mode 2 Form 1", bin},
      {"raw Mode 1 as .img, Rock Ridge", Raw("mode1.img", FrameForm::Mode1Raw, true)},
      {"Mode 2 without sync", Raw("mode2.bin", FrameForm::Mode2Bare)},
      {"cue with an audio track after the data track",
       Dir.Write("game.cue",
                 "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"
                 "  TRACK 02 AUDIO\r\n    INDEX 00 00:20:00\r\n    INDEX 01 00:22:00\r\n")},
      {"cue naming a track file of each track",
       Dir.Write("tracks.cue",
                 "REM made by a ripper\nFILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                 "    INDEX 01 00:00:00\nFILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n"
                 "    INDEX 01 00:00:00\n")},
      {"cue of 2048-byte sectors",
       Dir.Write("iso.cue", "FILE \"plain.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n")},
      {"cue of 2336-byte sectors",
       Dir.Write("bare.cue", "FILE mode2.bin BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n")},
      {"a data track that starts inside its file",
       (Dir.Write("offset.bin", std::string(2352 * 150, '\0') +
                                    testing::WrapSectors(testing::ReadFileBytes(Iso(false)), FrameForm::Mode2Form1Raw)),
        Dir.Write("offset.cue", "FILE \"offset.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:02:00\n"))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ArchiveLocation location = LocateArchiveAt(c.Path.string());
    EXPECT_EQ(location.Form, ArchiveForm::Image);
    // The text names the image or the sheet that was given, not the track file behind a sheet,
    // with the archive's name appended.
    EXPECT_EQ(location.Text, c.Path.string() + "/ALL.DAT");
    EXPECT_EQ(ReadAll(location, Archive.size() + 100), Archive) << "the archive ends where its file does";

    // Pieces across sector boundaries, and a short read at the archive's end (not the image's).
    TArchiveStream stream(location);
    // From 2040 the 3000 bytes take 8 from the first sector, all 2048 of the second and 944 of the
    // third; from 4095 they take 1, 2048 and 951. The last round goes back to 0, so the stream
    // must not count on moving forward.
    for (const std::int64_t at : {std::int64_t{2040}, std::int64_t{4095}, std::int64_t{0}}) {
      std::string piece(3000, '\0');
      stream.Seek(at);
      ASSERT_EQ(stream.Read(piece.data(), piece.size()), piece.size());
      EXPECT_EQ(piece, Archive.substr(static_cast<std::size_t>(at), 3000));
    }
    char tail[64];
    stream.Seek(static_cast<std::int64_t>(Archive.size()) - 5);
    EXPECT_EQ(stream.Read(tail, sizeof tail), 5u);
    // Seeking 1 TiB out, far past the end and past 32 bits, is no error in itself; the read after
    // it just returns nothing.
    stream.Seek(std::int64_t{1} << 40);
    EXPECT_EQ(stream.Read(tail, sizeof tail), 0u);
  }
}

TEST_F(TImageFixture, ImageCutShortReadsTheMissingBytesAsZero) {
  const std::string raw = testing::ReadFileBytes(Raw("full.bin", FrameForm::Mode1Raw));
  const std::string iso = testing::ReadFileBytes(Iso(false));
  // Finds the archive by its first 64 random bytes, so the test does not depend on where xorriso
  // places files. Both the raw and the plain bytes come from Iso(false), so the sector number
  // holds for either.
  const std::size_t archiveStart = iso.find(Archive.substr(0, 64));
  ASSERT_NE(archiveStart, std::string::npos);
  // Cut in the middle of the archive's second sector.
  const std::size_t keptSectors = archiveStart / 2048 + 1;
  // Keeps the sectors before the archive, its first sector whole, then the 16 bytes of sync and
  // header and 1000 data bytes of its second.
  const fs::path cut = Dir.Write("cut.bin", raw.substr(0, keptSectors * 2352 + 16 + 1000));
  std::string expected = Archive.substr(0, 2048 + 1000);
  // 2048 + 1000 = 3048 true bytes are followed by 7969 zeros. The length still comes from the
  // directory record, not from what is left of the image.
  expected.resize(Archive.size(), '\0');
  EXPECT_EQ(ReadAll(LocateArchiveAt(cut.string()), Archive.size() * 2), expected);
}

// A directory record's extent is an unsigned 32-bit sector number: one of 2^31 or more lies far past the
// image's end, not before its start. An archive wholly outside the image fails when it is opened, with the
// reason, rather than reading as zeros.
TEST_F(TImageFixture, ArchiveExtentPastTheImageFailsAtOpen) {
  std::string iso = testing::ReadFileBytes(Iso(false));
  const std::size_t name = iso.find("ALL.DAT;1");
  ASSERT_NE(name, std::string::npos);
  // In an ISO 9660 directory record the name starts at byte 33 and the extent at byte 2.
  const std::size_t extent = name - 33 + 2;  // the record's both-endian extent field
  const std::int64_t sectors = static_cast<std::int64_t>(iso.size() / 2048);
  // The last value is the first sector past the end, as valid ones run from 0 to sectors - 1; it
  // catches a bound that is off by one.
  for (const std::uint32_t sector :
       {0x80000000u, 0xF6D00000u, 0xFFFFFFFFu, static_cast<std::uint32_t>(sectors)}) {
    SCOPED_TRACE(sector);
    // Writes the little-endian half forward and the big-endian half mirrored: 0xF6D00000 becomes
    // 00 00 D0 F6, F6 D0 00 00. All eight bytes are set, so nothing of the previous round's value
    // stays in the shared buffer.
    for (int i = 0; i < 4; ++i) iso[extent + i] = iso[extent + 7 - i] = static_cast<char>(sector >> (8 * i));
    const fs::path path = Dir.Write("far.iso", iso);
    try {
      TArchiveStream stream(LocateArchiveAt(path.string()), {ArchiveSharing::SharedRead});
      // Reached only when nothing was thrown; without it an image that opens would pass the test.
      ADD_FAILURE() << "opened";
    } catch (const EFileOpenError& failure) {
      EXPECT_EQ(failure.Reason(), "ALL.DAT lies outside the image (its extent starts at sector " +
                                      std::to_string(sector) + "; the data track has " + std::to_string(sectors) +
                                      ")");
    }
  }
}

TEST_F(TImageFixture, DamagedImagesFailWithTheOpenMessage) {
  const std::string iso = testing::ReadFileBytes(Iso(false));
  // The primary descriptor is sector 16; its root directory record starts at byte 156 of it.
  const auto patched = [&](std::size_t at, const std::string& bytes) {
    // Works on a copy, so each case carries one damage and the others start from the intact image.
    std::string copy = iso;
    copy.replace(16 * 2048 + at, bytes.size(), bytes);
    return copy;
  };
  const auto both = [](std::uint32_t v) {  // ISO 9660's both-endian 32-bit field
    std::string field(8, '\0');
    for (int i = 0; i < 4; ++i) field[i] = field[7 - i] = static_cast<char>(v >> (8 * i));
    return field;
  };
  fs::create_directory(Dir / "other");
  Dir.Write("other/README.TXT", "x");
  testing::MakeIsoImage(Dir / "other", Dir / "noarchive.iso", "EMPTY");
  Dir.Write("audio-first.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  // The track file exists, so the sheet fails for having no data track and not for a missing file.
  Dir.Write("a.bin", std::string(2352 * 20, '\0'));

  struct TCase {
    std::string Name;
    fs::path Path;
    std::string Reason;
  };
  // The root directory's first record ("."): its name length made longer than the record.
  const std::size_t rootAt = 2048 * (static_cast<unsigned char>(iso[16 * 2048 + 158]) |
                                     static_cast<unsigned char>(iso[16 * 2048 + 159]) << 8);
  // The root's sector number is read from bytes 158 and 159, the low half of its little-endian
  // extent; sector 18 gives offset 36864. Byte 32 of a record is its name's length: 0xC8 claims
  // 200 bytes from byte 33 on, more than the "." record has.
  std::string longName = iso;
  longName[rootAt + 32] = '\xC8';
  // The offsets 156 + 2 and 156 + 10 are the root record's extent and size fields; 0x7FFFFFF0 is
  // the 2147483632 of the message. The short image keeps sectors 0 to 16, so its descriptor is
  // readable while the root at sector 18 is gone. The raw file has 20 sectors, so sector 16 exists
  // but holds no descriptor.
  const std::vector<TCase> cases = {
      {"no archive on the volume", Dir / "noarchive.iso", "the volume holds no ALL.DAT"},
      {"a directory record's name past its end", Dir.Write("longname.iso", longName),
       "the root directory (sector 18) is damaged"},
      {"a cue naming a missing track file",
       Dir.Write("missing.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"),
       "track file " + (Dir / "gone.bin").string() + " not found (the cue sheet names \"gone.bin\")"},
      {"a cue whose first track is audio", Dir / "audio-first.cue",
       "the first track is audio and no later data track holds a volume"},
      {"root directory outside the image", Dir.Write("outside.iso", patched(156 + 2, both(0x7FFFFFF0))),
       "the root directory (sector 2147483632) lies outside the image"},
      {"root directory of 1 GiB", Dir.Write("huge.iso", patched(156 + 10, both(1u << 30))),
       "the root directory's size (1073741824 bytes) is damaged"},
      {"image ending before its root directory", Dir.Write("short.iso", iso.substr(0, 17 * 2048)),
       "the root directory (sector 18) lies outside the image"},
      {"raw sectors without a descriptor",
       Dir.Write("sync.bin", testing::WrapSectors(std::string(20 * 2048, 'x'), FrameForm::Mode1Raw)),
       "raw sectors of 2352 bytes without an ISO 9660 volume descriptor at sector 16"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Locating a damaged image does not fail: the result is still an image, and the reason comes
    // out when the stream is opened.
    const ArchiveLocation location = LocateArchiveAt(c.Path.string());
    ASSERT_EQ(location.Form, ArchiveForm::Image);
    try {
      TArchiveStream stream(location, ArchiveAccess{ArchiveSharing::SharedRead});
      ADD_FAILURE() << "opened";
    } catch (const EFileOpenError& failure) {
      // The message is the same for each kind of damage and carries only the path; what went wrong
      // is kept apart in Reason().
      EXPECT_EQ(std::string(failure.what()), "ﾌｧｲﾙ " + c.Path.string() + "/ALL.DAT は開けません");
      EXPECT_EQ(failure.Reason(), c.Reason);
    }
  }
}

TEST_F(TImageFixture, FilesThatAreNoImagesAreTheArchiveItself) {
  struct TCase {
    std::string Name;
    std::string Bytes;
  };
  // FILEX shows that a command has to match as a whole word. The last text needs its length of 21
  // given, since a string made from the literal alone would end at the leading zero byte and be
  // empty.
  const std::vector<TCase> cases = {
      {"records", RandomBytes(40000, 3)},
      {"a short file", "abc"},
      {"an empty file", ""},
      {"text that is no cue sheet", "FILEX \"a.bin\"\n"},
      {"a cue command after a zero byte", std::string("\0FILE \"a.bin\" BINARY\n", 21)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = Dir.Write("pictures.dat", c.Bytes);
    const ArchiveLocation location = LocateArchiveAt(path.string());
    EXPECT_EQ(location.Form, ArchiveForm::File);
    EXPECT_EQ(location.Text, path.string());
  }
  // A file named as the archive is read as one, whatever it holds.
  const fs::path named = Dir.Write("all.dat", testing::ReadFileBytes(Iso()));
  // The name is matched without case and decides before the contents do: these bytes are a valid
  // ISO, which under another name would be opened as an image.
  EXPECT_EQ(LocateArchiveAt(named.string()).Form, ArchiveForm::File);
  EXPECT_EQ(LocateArchiveAt((Dir / "root").string()).RealPath, (Dir / "root/ALL.DAT").string());
}

TEST_F(TImageFixture, ImageIsHeldAsTheArchiveFileWouldBe) {
  const fs::path bin = Raw("game.bin", FrameForm::Mode1Raw);
  // INDEX 01 may be left out here because the track is the first in its file and so starts at byte
  // 0.
  const fs::path cue = Dir.Write("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
  for (const fs::path& path : {Iso(), cue}) {
    SCOPED_TRACE(path.string());
    const ArchiveLocation location = LocateArchiveAt(path.string());
    {
      // Shared readers admit one another, while the default access asks for the image alone and is
      // refused as long as this stream lives.
      TArchiveStream first(location, {ArchiveSharing::SharedRead});
      EXPECT_NO_THROW(TArchiveStream(location, {ArchiveSharing::SharedRead}));
      // Braces are needed: TArchiveStream(location); as a statement would declare a new variable
      // named location instead of opening a stream.
      EXPECT_THROW(TArchiveStream{location}, EFileOpenError);
    }
    // Opens because the block above has closed the shared stream; now a shared reader is the one
    // turned away.
    TArchiveStream exclusive(location);
    EXPECT_THROW(TArchiveStream(location, {ArchiveSharing::SharedRead}), EFileOpenError);
  }
}

TEST_F(TImageFixture, SectorThatCantBeReadIsAnInOutError) {
  // Found ahead, as the command line does: the stream reads nothing before the first read.
  const ArchiveLocation location = ResolveArchive(Raw("game.bin", FrameForm::Mode2Form1Raw).string(), {});
  ASSERT_TRUE(location.Image);
  TArchiveStream stream(location);
  // Installed after the stream is open, so locating and opening run with the real calls and the
  // failure falls on the archive's data. Reading fails with EIO from here on; writing keeps the
  // function in force.
  const TSysIoOverride failing(TSysIo{[](int, void*, std::size_t) -> ssize_t {
                                        errno = EIO;
                                        return -1;
                                      },
                                      SysIo().Write});
  char bytes[100];
  stream.Seek(3000);
  try {
    stream.Read(bytes, sizeof bytes);
    ADD_FAILURE() << "read";
  } catch (const EInOutError& failure) {
    // The system's error number passes through unchanged and appears in the text as 5, the value
    // of EIO on Linux.
    EXPECT_EQ(failure.ErrorCode(), EIO);
    EXPECT_STREQ(failure.what(), "I/O ｴﾗｰ (5)");
  }
}

}  // namespace
}  // namespace quillmar
