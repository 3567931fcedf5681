// Images compressed with Debian's gzip and xz read back through the decompressed medium, and the refusals
// of damaged and cut streams.
#include "disc/compressed_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <utility>

#include "disc/decoded_medium.h"
#include "disc/image_container.h"
#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

// Throws when the shell reports failure, so a test stops at the command that failed instead of
// going on to compare files that were never made. The redirection added here hides the tool's own
// messages; the exception carries the command.
void RunTool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

// Bytes as an image holds them: runs of text, zeros and noise, so that both coders have work of each kind.
std::string ImageBytes(std::size_t count, unsigned seed) {
  // The same seed gives the same bytes on every run, so a failing offset can be reproduced; tests
  // that need a second, different image pass another seed.
  std::mt19937 random(seed);
  std::string bytes;
  while (bytes.size() < count) {
    // Each run is 1000 to 60999 bytes long.
    const std::size_t run = 1000 + random() % 60000;
    switch (random() % 3) {
      case 0:
        // The text has 35 characters, so i % 35 cycles through it without reaching the terminating
        // NUL.
        for (std::size_t i = 0; i < run; ++i) bytes += "ALL.DAT follows the palette table; "[i % 35];
        break;
      case 1:
        bytes.append(run, '\0');
        break;
      default:
        for (std::size_t i = 0; i < run; ++i) bytes += static_cast<char>(random());
    }
  }
  // The last run usually goes past count; cutting it gives exactly the size asked for, which the
  // tests at a size limit depend on.
  bytes.resize(count);
  return bytes;
}

// Opens without passing a file identity, unlike the tests of the kept image, which hand one to
// OpenDecompressed.
std::unique_ptr<TImageMedium> Open(const fs::path& path) {
  return OpenDecompressed(OpenFileMedium(path.string(), path.string()));
}

// Opens the image and reads it whole, so a refusal at either step is caught, and returns its
// message. "(read)" means that nothing was refused. Exceptions of other types pass through and
// fail the test.
std::string Refusal(const fs::path& path) {
  try {
    std::unique_ptr<TImageMedium> medium = Open(path);
    std::string bytes(static_cast<std::size_t>(medium->Size()), '\0');
    medium->ReadAt(0, bytes.data(), bytes.size());
  } catch (const EImageUnreadable& failure) {
    return failure.what();
  }
  return "(read)";
}

// An open that refuses every temporary file (unnamed or made anew) and opens what exists.
int OpenWithoutTemporaryFiles(int dirFd, const char* name, int flags, mode_t mode) {
  // On Linux O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; testing for a
  // nonzero result would also refuse the plain opening of a directory.
  if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) {
    // The reason reaches the refusal's text: EACCES is the "Permission denied" that the test of
    // small and larger streams expects.
    errno = EACCES;
    return -1;
  }
  return SysOpenAt(dirFd, name, flags, mode);
}

// Gives each test the same plain image and three compressed forms of it: one gzip file, one xz
// file, and one xz file of several blocks. Tests change copies or replace files in their own
// folder.
class TCompressedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell's status is nonzero if either tool is absent. Skipping in SetUp also keeps the
    // test's body from running, so no test sees a half-filled folder.
    if (std::system("command -v gzip >/dev/null && command -v xz >/dev/null") != 0)
      GTEST_SKIP() << "no gzip or xz";
    // 3,145,851 bytes: above the 1 MiB that is unpacked in memory, so opening these images goes
    // through the temporary folder, and not a round number of KiB, so the last piece is a partial
    // one.
    Image = ImageBytes(3 * 1024 * 1024 + 123, 7);
    Dir.Write("disc.iso", Image);
    RunTool("gzip -k -6 '" + (Dir / "disc.iso").string() + "'");
    RunTool("xz -k -6 '" + (Dir / "disc.iso").string() + "'");
    // Several blocks, as a threaded xz writes them.
    Dir.Write("blocks", Image);
    // Blocks of 300,000 bytes split the image into 11, the last one shorter. Without -k, xz
    // replaces the plain file by blocks.xz.
    RunTool("xz --block-size=300000 '" + (Dir / "blocks").string() + "'");
  }

  TTempDir Dir;
  // The uncompressed bytes, against which what the medium returns is compared.
  std::string Image;
};

TEST_F(TCompressedFixture, StreamsReadBackByteExactAtRandomPlacesForwardAndBackward) {
  for (const char* name : {"disc.iso.gz", "disc.iso.xz", "blocks.xz"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(LooksLikeCompressedImage(*OpenFileMedium((Dir / name).string(), name)));
    std::unique_ptr<TImageMedium> medium = Open(Dir / name);
    ASSERT_EQ(medium->Size(), static_cast<std::int64_t>(Image.size()));
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
      // Offsets run up to 99 bytes past the end, so reads that cross the end or start beyond it
      // are among the possible ones. One medium serves all 200 reads, so it has to go back as well
      // as forward.
      const std::size_t at = random() % (Image.size() + 100);
      const std::size_t count = random() % 70000;
      // The filler differs from zero, so a stretch of zeros that is reported as read but never
      // written does not pass by chance.
      std::string got(count, '\x55');
      const std::size_t read = medium->ReadAt(static_cast<std::int64_t>(at), got.data(), count);
      // substr throws for a start past the end, hence the test. It also clips the count: 100 bytes
      // asked for 10 before the end make 10 the expected result.
      const std::string expected = at < Image.size() ? Image.substr(at, count) : "";
      ASSERT_EQ(read, expected.size()) << "at " << at;
      got.resize(read);
      // Compared inside ASSERT_TRUE so that a mismatch prints the place and not two strings of up
      // to 70,000 bytes.
      ASSERT_TRUE(got == expected) << "at " << at << " count " << count;
    }
  }
}

TEST_F(TCompressedFixture, ConcatenatedMembersAndZeroPaddingReadWhole) {
  const std::string gz = testing::ReadFileBytes(Dir / "disc.iso.gz");
  // Gzip members may follow one another and form one output. The zeros after them are padding:
  // they must neither add to the size nor be refused as other bytes.
  Dir.Write("twice.gz", gz + gz + std::string(512, '\0'));
  std::unique_ptr<TImageMedium> medium = Open(Dir / "twice.gz");
  ASSERT_EQ(medium->Size(), static_cast<std::int64_t>(2 * Image.size()));
  std::string second(Image.size(), '\0');
  // Starts exactly where the first member's output ends, so a lost or repeated byte at the join
  // would shift everything compared below.
  medium->ReadAt(static_cast<std::int64_t>(Image.size()), second.data(), second.size());
  EXPECT_TRUE(second == Image);

  const std::string xz = testing::ReadFileBytes(Dir / "disc.iso.xz");
  // The xz format allows zero padding between streams in multiples of four bytes; 8 keeps to that.
  Dir.Write("twice.xz", xz + std::string(8, '\0') + xz);
  EXPECT_EQ(Open(Dir / "twice.xz")->Size(), static_cast<std::int64_t>(2 * Image.size()));
}

TEST_F(TCompressedFixture, DamagedAndCutStreamsAreRefusedWhenOpened) {
  const std::string gz = testing::ReadFileBytes(Dir / "disc.iso.gz");
  const std::string xz = testing::ReadFileBytes(Dir / "disc.iso.xz");
  // Takes the bytes by value and flips one bit of the copy, so the good stream stays usable for
  // the next case and the length is unchanged.
  const auto flipped = [](std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    return bytes;
  };
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Reason;  // a regular expression
  };
  // A dictionary of 1 GiB, which the decoder would have to allocate: refused, not obeyed.
  Dir.Write("small", Image.substr(0, 1000));
  RunTool("xz --lzma2=dict=1GiB '" + (Dir / "small").string() + "'");
  const std::string greedy = testing::ReadFileBytes(Dir / "small.xz");
  const std::string gzHalf = gz.substr(0, gz.size() / 2);
  const std::string xzHalf = xz.substr(0, xz.size() / 2);
  // Only the last byte of the stream's footer is missing, so all the image's data is still there;
  // the stream must be refused all the same.
  const std::string xzLast = xz.substr(0, xz.size() - 1);
  // A gzip member ends with 8 bytes, the CRC in the first four and the length in the last four. A
  // flip at size - 6 therefore hits the CRC, and one at size - 2 the length. Parentheses in the
  // reasons are escaped because they are matched as patterns.
  const std::vector<TCase> cases = {
      {"gzip cut", gzHalf,
       "the gzip stream is cut short \\(its file ends at " + std::to_string(gzHalf.size()) + " bytes\\)"},
      {"gzip without its trailer", gz.substr(0, gz.size() - 8),
       "the gzip stream is cut short \\(its file ends at " + std::to_string(gz.size() - 8) + " bytes\\)"},
      {"gzip CRC", flipped(gz, gz.size() - 6),
       "the gzip stream is damaged at byte [0-9]+ \\(incorrect data check\\)"},
      {"gzip length", flipped(gz, gz.size() - 2),
       "the gzip stream is damaged at byte [0-9]+ \\(incorrect length check\\)"},
      {"gzip data", flipped(gz, gz.size() / 3), "the gzip stream is damaged at byte [0-9]+ \\(.+\\)"},
      {"gzip followed by other bytes", gz + "junk",
       "the gzip file holds other bytes after its stream \\(at byte " + std::to_string(gz.size()) + "\\)"},
      {"xz cut", xzHalf,
       "the xz stream is cut short \\(its file ends at " + std::to_string(xzHalf.size()) + " bytes\\)"},
      {"xz last byte cut", xzLast,
       "the xz stream is cut short \\(its file ends at " + std::to_string(xzLast.size()) + " bytes\\)"},
      {"xz data", flipped(xz, xz.size() / 3), "the xz stream is damaged at byte [0-9]+"},
      {"xz asking for 1 GiB", greedy, "the xz stream needs more than 512 MiB of memory to decode"},
      {"xz followed by other bytes", xz + "some other bytes after the stream",
       "the xz stream is damaged at byte [0-9]+"},
  };
  for (const TCase& c : cases) {
    // Every case is written under the same name without an extension, so the kind of stream has to
    // be told from its bytes.
    Dir.Write("case", c.Bytes);
    const std::string refusal = Refusal(Dir / "case");
    // regex_match needs the whole message to fit, so extra text before or after the reason fails
    // too.
    EXPECT_TRUE(std::regex_match(refusal, std::regex(c.Reason))) << c.Name << ": " << refusal;
  }
}

TEST_F(TCompressedFixture, UnpackingNeedsRoomInTheTemporaryFolderAndLeavesNoFile) {
  TTempDir folder;
  const char* saved = std::getenv("TMPDIR");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned. The
  // pointer itself is later only compared with null, to tell an unset variable from an empty one.
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", folder.Path().c_str(), 1);
  {
    TSysIo full;
    // Every write fails as on a full disk, and the refusal must name the folder and the system's
    // reason. The override ends with its block.
    full.Write = [](int, const void*, std::size_t) -> ssize_t {
      errno = ENOSPC;
      return -1;
    };
    TSysIoOverride guard(full);
    EXPECT_EQ(Refusal(Dir / "disc.iso.gz"), "it can't be unpacked into the temporary folder " +
                                                folder.Path().string() + " (No space left on device)");
  }
  {
    // A file system without unnamed files: a named one, removed at once.
    TSysIo noUnnamed;
    noUnnamed.OpenAt = [](int dir, const char* path, int flags, mode_t mode) {
      if ((flags & O_TMPFILE) == O_TMPFILE) {
        // EOPNOTSUPP is what Linux reports for O_TMPFILE on a file system that lacks it. Other
        // opens pass through, so the fallback to a named file can succeed.
        errno = EOPNOTSUPP;
        return -1;
      }
      return SysOpenAt(dir, path, flags, mode);
    };
    TSysIoOverride guard(noUnnamed);
    std::unique_ptr<TImageMedium> medium = Open(Dir / "disc.iso.xz");
    EXPECT_EQ(medium->Size(), static_cast<std::int64_t>(Image.size()));
    // Checked while the medium is still open: the name is already gone, though the open file can
    // go on being used.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
  }
  std::unique_ptr<TImageMedium> medium = Open(Dir / "disc.iso.gz");
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  ::setenv("TMPDIR", (folder.Path() / "missing").c_str(), 1);
  EXPECT_EQ(Refusal(Dir / "disc.iso.gz"), "it can't be unpacked into the temporary folder " +
                                              (folder.Path() / "missing").string() +
                                              " (No such file or directory)");
  // The checks above are EXPECTs, which continue after a failure, so a failed one does not leave
  // TMPDIR changed for later tests.
  if (saved != nullptr) {
    ::setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// The file at path opened, and the identity that the decoder knows it by (that of the file it opened).
std::pair<std::unique_ptr<TImageMedium>, std::string> OpenWithIdentity(const fs::path& path) {
  std::unique_ptr<TImageMedium> medium = OpenFileMedium(path.string(), "x");
  struct stat info;
  // Must come before the return, which moves the medium away. The identity is taken from the open
  // descriptor and not from the path; if fstat fails it is empty.
  const bool known = ::fstat(medium->FileDescriptor(), &info) == 0;
  return {std::move(medium), known ? FileStateIdentity(info) : ""};
}

std::string ReadAll(TImageMedium& medium) {
  std::string bytes(static_cast<std::size_t>(medium.Size()), '\0');
  // Cut to the count actually read, so a short read shows as a difference in length.
  bytes.resize(medium.ReadAt(0, bytes.data(), bytes.size()));
  return bytes;
}

// The last image unpacked is read again while its file is the same; a file changed since is unpacked anew,
// and a medium still open keeps the bytes it had.
TEST_F(TCompressedFixture, TheLastImageUnpackedIsKeptWhileItsFileIsUnchanged) {
  const fs::path path = Dir / "disc.iso.gz";
  // Opens the path afresh on each call, so the identity is that of the file there at that moment.
  const auto open = [&] {
    auto [medium, identity] = OpenWithIdentity(path);
    return OpenDecompressed(std::move(medium), identity);
  };
  std::unique_ptr<TImageMedium> first = open();
  EXPECT_TRUE(ReadAll(*first) == Image);
  {
    // The same identity: nothing is decoded, so a decoder that would fail is never reached.
    TSysIo noTemporaryFiles;
    // The image is larger than 1 MiB, so decoding it again would need a temporary file and be
    // refused here; success shows that the kept bytes were used.
    noTemporaryFiles.OpenAt = &OpenWithoutTemporaryFiles;
    TSysIoOverride guard(noTemporaryFiles);
    std::unique_ptr<TImageMedium> again = open();
    EXPECT_TRUE(ReadAll(*again) == Image);
  }
  const std::string other = ImageBytes(100000, 9);
  Dir.Write("other", other);
  RunTool("gzip -f '" + (Dir / "other").string() + "'");
  // The rename puts a different file at the same path, so its identity differs though the name
  // does not.
  fs::rename(Dir / "other.gz", path);
  std::unique_ptr<TImageMedium> changed = open();
  EXPECT_TRUE(ReadAll(*changed) == other);
  // The first medium is read after the newer image has been unpacked, to show that this did not
  // take its bytes away.
  EXPECT_TRUE(ReadAll(*first) == Image);
}

// A reader reads the compressed image that it opened, though another is put at its path before it decodes
// it; the one now at the path is read by the opens that follow.
TEST_F(TCompressedFixture, AReaderReadsTheImageItOpenedThoughAnotherIsPutAtItsPath) {
  const fs::path path = Dir / "disc.iso.gz";
  const auto open = [&] { return OpenFileMedium(path.string(), path.string()); };
  std::unique_ptr<TImageMedium> early = open();
  const std::string other = ImageBytes(200000, 11);
  Dir.Write("other", other);
  RunTool("gzip -f '" + (Dir / "other").string() + "'");
  // The first file is moved aside, not overwritten; the medium opened before still refers to it.
  fs::rename(path, Dir / "aside.gz");
  fs::rename(Dir / "other.gz", path);
  // The path passed here now leads to the other image, so decoding has to read from the medium it
  // is given.
  const TDecodedFile earlyFile = DecodeFile(std::move(early), path.string());
  EXPECT_EQ(earlyFile.Compression, TCompression::Gzip);
  EXPECT_TRUE(ReadAll(*earlyFile.Medium) == Image);
  // The same path again, just after the earlier image was decoded under it: a result kept by path
  // alone would return the wrong bytes.
  EXPECT_TRUE(ReadAll(*DecodeFile(open(), path.string()).Medium) == other);
}

// A stream that unpacks to at most 1 MiB is kept in memory and needs no temporary folder; one byte more
// goes to the temporary file, with or without the kept image's identity.
TEST_F(TCompressedFixture, SmallStreamsAreUnpackedInMemoryAndLargerOnesIntoTheTemporaryFolder) {
  TSysIo noTemporaryFiles;
  noTemporaryFiles.OpenAt = &OpenWithoutTemporaryFiles;
  const char* tmpdir = std::getenv("TMPDIR");
  // The refusal names the folder, so the expected text needs the same choice: TMPDIR if it is set
  // and not empty, otherwise /tmp.
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  struct TCase {
    std::size_t Bytes;
    bool InMemory;
  };
  // The limit is inclusive: 1,048,576 bytes stay in memory, and 1,048,577 need the temporary file.
  for (const TCase c : {TCase{100000, true}, TCase{1024 * 1024, true}, TCase{1024 * 1024 + 1, false}}) {
    const std::string image = ImageBytes(c.Bytes, static_cast<unsigned>(c.Bytes));
    for (const char* tool : {"gzip", "xz"}) {
      const std::string name = "small-" + std::to_string(c.Bytes);
      Dir.Write(name, image);
      // -k leaves the plain file in place for the second tool.
      RunTool(std::string(tool) + " -f -k '" + (Dir / name).string() + "'");
      const fs::path path = Dir / (name + (tool == std::string("gzip") ? ".gz" : ".xz"));
      for (const bool kept : {false, true}) {
        const std::string label =
            std::string(tool) + " of " + std::to_string(c.Bytes) + (kept ? ", kept" : "");
        TSysIoOverride guard(noTemporaryFiles);
        // Both outcomes are legitimate here; which one is right depends on InMemory, so each
        // branch checks it.
        try {
          auto [file, identity] = OpenWithIdentity(path);
          std::unique_ptr<TImageMedium> medium = OpenDecompressed(std::move(file), kept ? identity : "");
          EXPECT_TRUE(c.InMemory) << label;
          EXPECT_TRUE(ReadAll(*medium) == image) << label;
        } catch (const EImageUnreadable& failure) {
          EXPECT_FALSE(c.InMemory) << label;
          EXPECT_EQ(failure.what(),
                    "it can't be unpacked into the temporary folder " + folder + " (Permission denied)")
              << label;
        }
      }
    }
  }
}

TEST_F(TCompressedFixture, DecodingIntoMemoryStopsAtItsLimit) {
  for (const char* name : {"disc.iso.gz", "disc.iso.xz"}) {
    const std::string file = testing::ReadFileBytes(Dir / name);
    // A limit equal to the unpacked size is enough; one byte less, below, is refused.
    EXPECT_TRUE(DecompressToMemory(*MakeMemoryMedium(file), Image.size()) == Image) << name;
    try {
      DecompressToMemory(*MakeMemoryMedium(file), Image.size() - 1);
      ADD_FAILURE() << name;
    } catch (const EImageUnreadable& failure) {
      EXPECT_EQ(failure.what(), "it unpacks to more than " + std::to_string(Image.size() - 1) + " bytes")
          << name;
    }
  }
  try {
    // Bytes that are not compressed are refused, not handed back as they are.
    DecompressToMemory(*MakeMemoryMedium("MComprHD"), 100);
    ADD_FAILURE();
  } catch (const EImageUnreadable& failure) {
    EXPECT_STREQ(failure.what(), "it is neither a gzip nor an xz stream");
  }
}

TEST(CompressedImage, OnlyGzipAndXzMarksAreTakenForCompressedImages) {
  // The lengths are given because some marks contain NUL, at which a plain literal would end.
  // "\xFD" stands apart from "7zXZ" because a hex escape takes in every hex digit that follows,
  // and 7 is one.
  const std::vector<std::pair<std::string, TCompression>> cases = {
      {std::string("\x1F\x8B\x08\x00", 4), TCompression::Gzip},
      {std::string("\xFD"
                   "7zXZ\x00\x00",
                   7),
       TCompression::Xz},
      {std::string("\x1F\x8B\x07", 3), TCompression::None},  // not deflate
      {std::string("\xFD"
                   "7zXY\x00",
                   6),
       TCompression::None},
      {std::string("\x1F", 1), TCompression::None},
      {"MComprHD", TCompression::None},
  };
  for (const auto& [bytes, kind] : cases) {
    // The size goes with the bytes, so a file of a single byte, though it begins like gzip, must
    // come out as None.
    EXPECT_EQ(CompressionOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kind);
  }
}

}  // namespace
}  // namespace quillmar
