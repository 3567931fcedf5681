// Disc images that can't be read, or not whole, and files that are no image: each fault with its exit code and
// the message or bytes it gives. Images are made by independent tools (genisoimage, xorriso) and patched by
// hand where no tool writes the fault; a file of several extents, which no tool writes below 4 GiB, is made
// by hand and checked with isoinfo and osirrox, which read it whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/cli_fixture.h"
#include "support/disc_images.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// ISO 9660's both-endian 32-bit field.
std::string Both32(std::uint32_t v) {
  std::string field(8, '\0');
  for (int i = 0; i < 4; ++i) field[i] = field[7 - i] = static_cast<char>(v >> (8 * i));
  return field;
}

// A directory record of a plain file (ISO 9660 name, no Rock Ridge fields).
std::string Record(std::uint32_t extent, std::uint32_t bytes, std::uint8_t flags, const std::string& name) {
  std::string record(33 + name.size() + (name.size() % 2 == 0 ? 1 : 0), '\0');
  record[0] = static_cast<char>(record.size());
  record.replace(2, 8, Both32(extent));
  record.replace(10, 8, Both32(bytes));
  record.replace(18, 7, std::string("\x7A\x01\x01\x00\x00\x00\x00", 7));  // 2022-01-01
  record[25] = static_cast<char>(flags);
  record.replace(28, 4, std::string("\x01\x00\x00\x01", 4));
  record[32] = static_cast<char>(name.size());
  record.replace(33, name.size(), name);
  return record;
}

// An image of plain ISO 9660 names made by genisoimage from folder, with extra options.
std::string Genisoimage(const fs::path& folder, const fs::path& iso, const std::string& options = "") {
  const std::string command = "genisoimage -quiet " + options + " -V GAME -o '" + iso.string() + "' '" +
                              folder.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("genisoimage failed: " + command);
  return ReadFileBytes(iso);
}

// The root directory's sector of a plain image.
std::size_t RootSector(const std::string& iso) {
  return Le32(iso, 16 * 2048 + 156 + 2);
}

// Where a record of the root directory with this name begins.
std::size_t RecordAt(const std::string& iso, const std::string& name) {
  const std::size_t root = RootSector(iso) * 2048;
  const std::size_t at = iso.find(name, root);
  if (at == std::string::npos || at >= root + 2048) throw std::runtime_error("no record " + name);
  return at - 33;
}

class DiscImageFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("genisoimage") || !Have("xorriso")) GTEST_SKIP() << "genisoimage or xorriso is not installed";
    ASSERT_EQ(RunCli({(Dir / "folder").string()}, Dir.Path(), {}, QUILLMAR_SAMPLE_DISC_PATH).ExitCode, 0);
    fs::create_directory(Dir / "root");
    fs::copy_file(Dir / "folder/ALL.DAT", Dir / "root/ALL.DAT");
    fs::copy_file(Dir / "folder/Quillmar.dat", Dir / "Quillmar.dat");
    Archive = ReadFileBytes(Dir / "root/ALL.DAT");
    Iso = Genisoimage(Dir / "root", Dir / "plain.iso");
    ArchiveSector = Le32(Iso, RecordAt(Iso, "ALL.DAT;1") + 2);
  }

  // The plain image with the archive's record changed at byte field (from the record's start).
  fs::path Patched(const std::string& name, std::size_t field, const std::string& bytes) {
    std::string iso = Iso;
    iso.replace(RecordAt(iso, "ALL.DAT;1") + field, bytes.size(), bytes);
    return Dir.Write(name, iso);
  }

  std::string OpenLine(const std::string& text) { return "quillmar-cli: ﾌｧｲﾙ " + text + " は開けません\n"; }

  TTempDir Dir;
  std::string Archive;
  std::string Iso;
  std::uint32_t ArchiveSector = 0;
};

// Every refusal keeps the open message as its first line and gives its reason on the second; extract writes
// nothing and keeps the earlier OUT; export makes no folder.
TEST_F(DiscImageFaults, RefusedImagesGiveTheirReason) {
  const std::string raw = WrapSectors(Iso, FrameForm::Mode1Raw);
  const std::int64_t isoSectors = static_cast<std::int64_t>(Iso.size() / 2048);
  // Frames of 2340 bytes: raw sectors, but of no size that is read.
  std::string frames2340;
  for (std::size_t at = 0; at < raw.size(); at += 2352) frames2340 += raw.substr(at, 2340);
  fs::create_directories(Dir / "sub/DATA");
  fs::copy_file(Dir / "root/ALL.DAT", Dir / "sub/DATA/ALL.DAT");
  Genisoimage(Dir / "sub", Dir / "subfolder.iso");
  ASSERT_EQ(::mkfifo((Dir / "fifo.iso").c_str(), 0600), 0);
  Dir.Write("audio.bin", std::string(2352 * 100, '\x11'));
  Dir.Write("audio.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  Dir.Write("novolume.cue", "FILE \"audio.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(std::system(("gzip -c '" + (Dir / "plain.iso").string() + "' > '" + (Dir / "whole.iso.gz").string() + "'")
                            .c_str()),
            0);
  const std::string gzipped = ReadFileBytes(Dir / "whole.iso.gz");

  struct TCase {
    std::string Name;
    std::string Archive;  // the --archive argument
    std::string Text;     // the archive's name in the message
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"an extent wholly past the image's end",
       Patched("outside.iso", 2, Both32(static_cast<std::uint32_t>(isoSectors + 10))).filename(), "outside.iso/ALL.DAT",
       "ALL.DAT lies outside the image (its extent starts at sector " + std::to_string(isoSectors + 10) +
           "; the data track has " + std::to_string(isoSectors) + ")"},
      {"the archive in a folder only", "subfolder.iso", "subfolder.iso/ALL.DAT",
       "ALL.DAT is not at the root (found: DATA/ALL.DAT)"},
      {"an archive stored interleaved", Patched("interleaved.iso", 26, "\x01\x01").filename(),
       "interleaved.iso/ALL.DAT", "ALL.DAT is stored interleaved, which is not read"},
      {"a record of several extents without its last",
       Patched("unfinished.iso", 25, "\x80").filename(), "unfinished.iso/ALL.DAT",
       "the root directory is damaged: the last extent of ALL.DAT is missing"},
      {"raw sectors of 2340 bytes", Dir.Write("frames.bin", frames2340).filename(), "frames.bin/ALL.DAT",
       "the sector size is 2340 bytes, which is not read"},
      {"a cue sheet of audio alone", "audio.cue", "audio.cue/ALL.DAT",
       "the first track is audio and no later data track holds a volume"},
      {"an .iso that holds no image", Dir.Write("random.iso", RandomBytes(100000, 1)).filename(),
       "random.iso/ALL.DAT",
       "an ISO 9660 image by its name (.iso), but it has no volume descriptor at sector 16: it can't be read"},
      {"a 7-Zip archive", Dir.Write("GAME.7Z", "7z\xBC\xAF\x27\x1C" + RandomBytes(1000, 2)).filename(),
       "GAME.7Z/ALL.DAT", "a 7-Zip archive by its name (.7z), which can't be read"},
      {"a bzip2-compressed image", Dir.Write("game.iso.bz2", "BZh9" + RandomBytes(1000, 3)).filename(),
       "game.iso.bz2/ALL.DAT", "a bzip2-compressed file by its name (.bz2), which can't be read"},
      {"a .nrg without a Nero footer", Dir.Write("random.nrg", RandomBytes(5000, 5)).filename(),
       "random.nrg/ALL.DAT", "a Nero image by its name (.nrg), but it has no Nero footer at its end: it can't be read"},
      {"a gzip image cut short", Dir.Write("cut.iso.gz", gzipped.substr(0, gzipped.size() / 2)).filename(),
       "cut.iso.gz/ALL.DAT",
       "the gzip stream is cut short (its file ends at " + std::to_string(gzipped.size() / 2) + " bytes)"},
      {"a data track without a volume", "novolume.cue", "novolume.cue/ALL.DAT", "no data track holds an ISO 9660 volume"},
      {"a FIFO named as an image", "fifo.iso", "fifo.iso/ALL.DAT", "it is a FIFO, not a file"},
      {"a character device", "/dev/zero", "/dev/zero", "it is a character device, not a file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dir.Write("OUT.DAT", "previous");
    const ProcessResult extracted = RunCli({"extract", "--archive", c.Archive, "-o", "OUT.DAT"}, Dir.Path());
    EXPECT_EQ(extracted.ExitCode, 3);
    EXPECT_EQ(extracted.Err, OpenLine(c.Text) + "quillmar-cli: " + c.Reason + "\n");
    EXPECT_EQ(ReadFileBytes(Dir / "OUT.DAT"), "previous");
    const ProcessResult exported = RunCli({"export", "--archive", c.Archive, "--out", "pictures"}, Dir.Path());
    EXPECT_EQ(exported.ExitCode, 3);
    EXPECT_EQ(exported.Err, extracted.Err);
    EXPECT_FALSE(fs::exists(Dir / "pictures"));
  }
}

// An image cut short, and a directory that gives the archive 4 GiB: extract refuses before it writes, with
// the image's length and the archive's, and keeps the earlier OUT.
TEST_F(DiscImageFaults, ExtractRefusesAnImageCutShort) {
  const std::string raw = WrapSectors(Iso, FrameForm::Mode1Raw);
  const std::size_t keptSectors = ArchiveSector + Archive.size() / 2048 / 2;
  const fs::path cut = Dir.Write("cut.bin", raw.substr(0, keptSectors * 2352));
  const std::int64_t last = static_cast<std::int64_t>(Archive.size()) - 1;
  const std::int64_t cutNeeds = (ArchiveSector + last / 2048) * 2352 + 16 + last % 2048 + 1;
  const fs::path huge = Patched("huge.iso", 10, Both32(0xFFFFFFFFu));
  const std::int64_t hugeNeeds = std::int64_t{ArchiveSector} * 2048 + 0xFFFFFFFFll;
  struct TCase {
    fs::path Image;
    std::string Reason;
  };
  const TCase cases[] = {
      {cut, "the image is cut short: ALL.DAT (" + std::to_string(Archive.size()) + " bytes) needs " +
                std::to_string(cutNeeds) + " bytes of the image, which has " + std::to_string(keptSectors * 2352)},
      {huge, "the image is cut short: ALL.DAT (4294967295 bytes) needs " + std::to_string(hugeNeeds) +
                 " bytes of the image, which has " + std::to_string(Iso.size())},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Image.filename().string());
    Dir.Write("OUT.DAT", "previous");
    const std::string name = c.Image.filename().string();
    const ProcessResult result = RunCli({"extract", "--archive", name, "-o", "OUT.DAT"}, Dir.Path());
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Err, OpenLine(name + "/ALL.DAT") + "quillmar-cli: " + c.Reason + "\n");
    EXPECT_EQ(ReadFileBytes(Dir / "OUT.DAT"), "previous");
  }
  for (const auto& entry : fs::directory_iterator(Dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".quillmar-"), std::string::npos) << entry.path();
  }
}

// A CHD whose hunk holding the archive is damaged opens (its header and map are whole), then fails where the
// archive is read: extract with the open message and the hunk's reason, export for each entry it draws.
TEST_F(DiscImageFaults, DamagedHunkOfACHDFailsWhereItIsRead) {
  if (!Have("chdman")) GTEST_SKIP() << "chdman is not installed";
  Dir.Write("game.bin", WrapSectors(Iso, FrameForm::Mode1Raw));
  Dir.Write("game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(std::system(("cd '" + Dir.Path().string() + "' && chdman createcd -c cdzl -i game.cue -o game.chd " +
                         ">/dev/null 2>&1").c_str()),
            0);
  std::string chd = ReadFileBytes(Dir / "game.chd");
  // The hunks lie between the header and map at the start and the metadata; the middle of the file is one.
  for (std::size_t at = chd.size() / 2; at < chd.size() / 2 + 64; ++at) chd[at] = static_cast<char>(~chd[at]);
  Dir.Write("bad.chd", chd);
  Dir.Write("OUT.DAT", "previous");
  const ProcessResult extracted = RunCli({"extract", "--archive", "bad.chd", "-o", "OUT.DAT"}, Dir.Path());
  EXPECT_EQ(extracted.ExitCode, 3);
  EXPECT_TRUE(std::regex_match(extracted.Err, std::regex(OpenLine("bad\\.chd/ALL\\.DAT") +
                                                          "quillmar-cli: hunk [0-9]+ of the CHD is damaged \\([^\n]*\\)\n")))
      << extracted.Err;
  EXPECT_EQ(ReadFileBytes(Dir / "OUT.DAT"), "previous");
  const ProcessResult exported = RunCli({"export", "--archive", "bad.chd", "--out", "pictures"}, Dir.Path());
  EXPECT_EQ(exported.ExitCode, 1) << exported.Err;
  EXPECT_NE(exported.Err.find("of the CHD is damaged"), std::string::npos) << exported.Err;
}

// The warnings of an image cut short are those of the plain archive cut at the same byte: one per picture
// read past the cut, and a picture past it is warned about before it is refused for having no pixels.
TEST_F(DiscImageFaults, ImageCutShortWarnsAsTheArchiveCutShort) {
  const std::size_t keptSectors = ArchiveSector + Archive.size() / 2048 / 2;
  Dir.Write("cut.bin", WrapSectors(Iso, FrameForm::Mode1Raw).substr(0, keptSectors * 2352));
  fs::create_directory(Dir / "plain");
  Dir.Write("plain/ALL.DAT", Archive.substr(0, (keptSectors - ArchiveSector) * 2048));
  const auto warnings = [&](const std::string& archive, const std::string& text) {
    const ProcessResult result =
        RunCli({"export", "--archive", archive, "--out", "out-" + archive, "--jobs", "1"}, Dir.Path());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    std::vector<std::string> lines;
    const std::regex warning("quillmar-cli: warning: [^\n]* runs past the end of " + text + ";[^\n]*");
    for (std::sregex_iterator it(result.Err.begin(), result.Err.end(), warning), end; it != end; ++it) {
      lines.push_back(std::regex_replace(it->str(), std::regex(text), "ARCHIVE"));
    }
    return lines;
  };
  const std::vector<std::string> fromPlain = warnings("plain", "plain/ALL\\.DAT");
  EXPECT_GE(fromPlain.size(), 3u) << "the cut lies before several pictures";
  EXPECT_EQ(warnings("cut.bin", "cut\\.bin/ALL\\.DAT"), fromPlain);

  // The last record lies wholly past the cut: its header reads as zeros, a picture without pixels.
  std::string lastRef;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(fromPlain.back(), match, std::regex("offset ([0-9]+)")));
  lastRef = match[1];
  const ProcessResult rendered =
      RunCli({"render", "--archive", "cut.bin", "--ref", lastRef, "-o", "last.bmp"}, Dir.Path());
  EXPECT_EQ(rendered.ExitCode, 3);
  EXPECT_EQ(rendered.Err, "quillmar-cli: warning: the record at offset " + lastRef +
                              " runs past the end of cut.bin/ALL.DAT; its missing bytes are drawn black\n"
                              "quillmar-cli: last.bmp: the picture has no pixels; nothing was written\n");
}

// Files that are no image by content and by name are the archive itself, as is any file named ALL.DAT.
TEST_F(DiscImageFaults, FilesOfOtherNamesAreTheArchiveItself) {
  const struct {
    std::string Name;
    std::string Bytes;
  } cases[] = {
      {"pictures.dat", Archive},
      {"game.iso.bak", RandomBytes(5000, 4)},
      {"ALL.DAT", Iso},  // an image, but named as the archive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::create_directories(Dir / "named");
    Dir.Write("named/" + c.Name, c.Bytes);
    const ProcessResult result = RunCli({"extract", "--archive", "named/" + c.Name, "-o", "OUT.DAT"}, Dir.Path());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(ReadFileBytes(Dir / "OUT.DAT"), c.Bytes);
  }
}

// A file of two extents, the second lying before the first on the disc, as no tool writes below 4 GiB:
// isoinfo and osirrox read it whole, in the order of its records, and so does extract.
TEST_F(DiscImageFaults, FileOfSeveralExtentsIsReadWhole) {
  if (!Have("isoinfo") || !Have("osirrox")) GTEST_SKIP() << "isoinfo or osirrox is not installed";
  const std::size_t firstBytes = (Archive.size() / 2 / 2048) * 2048;
  fs::create_directory(Dir / "parts");
  Dir.Write("parts/X1.DAT", Archive.substr(firstBytes));
  Dir.Write("parts/X2.DAT", Archive.substr(0, firstBytes));
  std::string iso = Genisoimage(Dir / "parts", Dir / "parts.iso");
  const std::size_t x1 = RecordAt(iso, "X1.DAT;1");
  const std::size_t x2 = RecordAt(iso, "X2.DAT;1");
  const std::size_t root = RootSector(iso) * 2048;
  const std::size_t self = static_cast<std::uint8_t>(iso[root]);
  const std::size_t parent = static_cast<std::uint8_t>(iso[root + self]);
  std::string directory = iso.substr(root, self + parent) +
                          Record(Le32(iso, x2 + 2), static_cast<std::uint32_t>(firstBytes), 0x80, "ALL.DAT;1") +
                          Record(Le32(iso, x1 + 2), static_cast<std::uint32_t>(Archive.size() - firstBytes), 0,
                                 "ALL.DAT;1");
  directory.resize(2048, '\0');
  iso.replace(root, 2048, directory);
  Dir.Write("two.iso", iso);

  ASSERT_EQ(std::system(("cd '" + Dir.Path().string() + "' && isoinfo -i two.iso -x '/ALL.DAT;1' >isoinfo.dat && " +
                         "osirrox -indev two.iso -extract /ALL.DAT osirrox.dat >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(ReadFileBytes(Dir / "isoinfo.dat"), Archive);
  EXPECT_EQ(ReadFileBytes(Dir / "osirrox.dat"), Archive);
  const ProcessResult result = RunCli({"extract", "--archive", "two.iso", "-o", "OUT.DAT"}, Dir.Path());
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(ReadFileBytes(Dir / "OUT.DAT"), Archive);
}

// A volume whose addresses count from the disc's start (a CD-Extra disc's data track, a later session),
// made by genisoimage as the image of such a session: its archive is found through the root's own record.
TEST_F(DiscImageFaults, VolumeOfALaterSessionIsRead) {
  Genisoimage(Dir / "root", Dir / "session.iso", "-C 0,23400");
  Dir.Write("session.bin", WrapSectors(ReadFileBytes(Dir / "session.iso"), FrameForm::Mode1Raw));
  for (const std::string image : {"session.iso", "session.bin"}) {
    SCOPED_TRACE(image);
    const ProcessResult result = RunCli({"extract", "--archive", image, "-o", "OUT.DAT"}, Dir.Path());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(ReadFileBytes(Dir / "OUT.DAT"), Archive);
  }
}

// extract -o follows a symbolic link to the file it names, and makes the target of a dangling one.
TEST_F(DiscImageFaults, ExtractFollowsALinkToItsOutput) {
  fs::create_directory(Dir / "real");
  Dir.Write("real/kept.dat", "previous");
  fs::create_symlink(Dir / "real/kept.dat", Dir / "link.dat");
  fs::create_symlink(Dir / "real/new.dat", Dir / "dangling.dat");
  for (const std::string link : {"link.dat", "dangling.dat"}) {
    SCOPED_TRACE(link);
    const ProcessResult result = RunCli({"extract", "--archive", "plain.iso", "-o", link}, Dir.Path());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_TRUE(fs::is_symlink(Dir / link));
  }
  EXPECT_EQ(ReadFileBytes(Dir / "real/kept.dat"), Archive);
  EXPECT_EQ(ReadFileBytes(Dir / "real/new.dat"), Archive);
}

}  // namespace
}  // namespace quillmar::testing
