#include "export/bmp_writer.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/pil_reader.h"
#include "support/temp_dir.h"

#if __has_include(<QImage>)
#include <QImage>
#define QUILLMAR_HAVE_QIMAGE 1
#endif

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

constexpr uid_t kNobody = 65534;

Color15 Rgb(int r, int g, int b) {
  return static_cast<Color15>(r << 10 | g << 5 | b);
}

// A pattern in which neighbouring pixels, rows and the three channels all differ, so a swapped channel, a
// flipped picture or a lost row pad shows.
int RedAt(int x, int y) {
  return (x * 5 + y * 3) & 31;
}
int GreenAt(int x, int y) {
  return (x * 3 + y * 7 + 11) & 31;
}
int BlueAt(int x, int y) {
  return (x * 11 + y * 13 + 5) & 31;
}

TBitmap15 Pattern(int width, int height) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = Rgb(RedAt(x, y), GreenAt(x, y), BlueAt(x, y));
  }
  return picture;
}

std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(offset + i));
  return value;
}

std::uint16_t U16At(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(offset)) |
                                    static_cast<std::uint8_t>(bytes.at(offset + 1)) << 8);
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

std::string CreateMessage(const std::string& path) {
  return "ﾌｧｲﾙ " + path + " を作成できません";
}
const std::string kWriteMessage = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";

void SnapshotInto(const fs::path& root, const fs::path& folder, std::map<std::string, std::string>& entries) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Links are recorded, never followed: the folder may hold a loop of them.
    const auto status = fs::symlink_status(entry.path());
    std::string state = std::to_string(static_cast<int>(status.type())) + " " +
                        std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) state += fs::read_symlink(entry.path()).string();
    if (fs::is_regular_file(status)) state += ReadFileBytes(entry.path());
    entries[entry.path().lexically_relative(root).string()] = state;
    if (fs::is_directory(status)) SnapshotInto(root, entry.path(), entries);
  }
}

// Everything under a folder: each entry's kind, permission bits, and its bytes or link text. A failed export
// must leave this exactly as it was: no partial file, no temporary file, no earlier file changed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  SnapshotInto(folder, folder, entries);
  return entries;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A failed export must not keep a file open: a leaked descriptor would also keep the target locked.
int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// What happened to WriteBmpFile in a child process: its failure message, "" when it succeeded.
struct TChildResult {
  bool Finished = false;  // the child ran to its end, neither crashed nor stopped in its own preparation
  std::string Message;
};

// Runs body in a forked child, so it may change the process's identity or limits.
TChildResult RunInChild(const std::function<void()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    std::string message;
    int code = 0;
    const int descriptors = OpenDescriptors();
    try {
      body();
    } catch (const EFailure& failure) {
      message = failure.what();
    } catch (const std::exception& other) {
      message = std::string("unexpected: ") + other.what();
      code = 2;
    }
    if (code == 0 && OpenDescriptors() != descriptors) {
      message = "descriptors left open after: " + message;
      code = 4;
    }
    if (::write(pipeFds[1], message.data(), message.size()) != static_cast<ssize_t>(message.size())) code = 3;
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  TChildResult result;
  char buffer[512];
  ssize_t length;
  while ((length = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.Message.append(buffer, length);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.Finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!result.Finished) ADD_FAILURE() << "child ended with status " << status << ": " << result.Message;
  return result;
}

void Chmod(const fs::path& path, mode_t mode) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(WriteBmpFile, SixteenBySixteenHasTheStandardHeaderAndCornerPixels) {
  TTempDir dir;
  TBitmap15 picture(16, 16);
  picture.Row(15)[0] = 0x1234;  // bottom left
  picture.Row(0)[15] = 0x5678;  // top right
  const auto path = dir / "picture.bmp";
  WriteBmpFile(picture, path.string());

  const std::string bytes = ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 566u);
  EXPECT_EQ(Hex(bytes.substr(0, 54)),
            "42 4D 36 02 00 00 00 00 00 00 36 00 00 00 28 00 00 00 10 00 00 00 10 00 00 00 01 00 10 00 00 00 "
            "00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(bytes.substr(54, 2)), "34 12");
  EXPECT_EQ(Hex(bytes.substr(564, 2)), "78 56");
}

TEST(WriteBmpFile, LaysOutEveryPixelBottomRowFirstWithRowPadding) {
  struct TCase {
    int Width, Height;
  };
  // 320 x 256 is a single picture, 640 x 256 a pair; the odd widths need fill bytes at each row's end.
  for (const TCase c : {TCase{320, 256}, TCase{640, 256}, TCase{17, 3}, TCase{1, 1}, TCase{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TTempDir dir;
    const auto path = dir / "picture.bmp";
    WriteBmpFile(Pattern(c.Width, c.Height), path.string());

    const std::string bytes = ReadFileBytes(path);
    const std::size_t rowLength = (16u * c.Width + 31) / 32 * 4;
    const std::size_t imageSize = rowLength * c.Height;
    ASSERT_EQ(bytes.size(), 54 + imageSize);
    EXPECT_EQ(U32At(bytes, 2), 54 + imageSize);
    EXPECT_EQ(U32At(bytes, 10), 54u);
    EXPECT_EQ(U32At(bytes, 18), static_cast<std::uint32_t>(c.Width));
    EXPECT_EQ(U32At(bytes, 22), static_cast<std::uint32_t>(c.Height));
    EXPECT_EQ(U32At(bytes, 34), imageSize);
    int wrong = 0;
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        const std::size_t at = 54 + (c.Height - 1 - y) * rowLength + 2 * x;
        if (U16At(bytes, at) != Rgb(RedAt(x, y), GreenAt(x, y), BlueAt(x, y)) && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST(WriteBmpFile, StoresPixelWordsLowByteFirst) {
  TTempDir dir;
  TBitmap15 picture(5, 1);
  const Color15 words[] = {Rgb(31, 0, 0), Rgb(0, 31, 0), Rgb(0, 0, 31), Rgb(31, 31, 31), Rgb(0, 0, 0)};
  std::copy(std::begin(words), std::end(words), picture.Row(0));
  const auto path = dir / "colours.bmp";
  WriteBmpFile(picture, path.string());
  // red, green, blue, white, black
  EXPECT_EQ(Hex(ReadFileBytes(path).substr(54, 10)), "00 7C E0 03 1F 00 FF 7F 00 00");
}

TEST(WriteBmpFile, PictureWithoutPixelsGivesAnEmptyFile) {
  for (const TBitmap15& picture : {TBitmap15(), TBitmap15(0, 16), TBitmap15(16, 0)}) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) +
                   (existing ? ", over an existing file" : ", new file"));
      TTempDir dir;
      const auto path = dir / "empty.bmp";
      if (existing) dir.Write("empty.bmp", std::string(1000, 'x'));
      WriteBmpFile(picture, path.string());
      ASSERT_TRUE(fs::is_regular_file(path));
      EXPECT_EQ(fs::file_size(path), 0u);
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"empty.bmp"});
    }
  }
}

struct TWriteCall {
  const void* Buffer;
  std::size_t Count;
};
std::vector<TWriteCall> gWriteCalls;

ssize_t RecordingWrite(int fd, const void* buffer, std::size_t count) {
  gWriteCalls.push_back({buffer, count});
  return ::write(fd, buffer, count);
}

TEST(WriteBmpFile, WritesHeadersThenAllRowsStraightFromTheBitmap) {
  TTempDir dir;
  const TBitmap15 picture = Pattern(48, 32);
  gWriteCalls.clear();
  {
    TSysIoOverride recording({&::read, &RecordingWrite});
    WriteBmpFile(picture, (dir / "picture.bmp").string());
  }
  ASSERT_EQ(gWriteCalls.size(), 3u);
  EXPECT_EQ(gWriteCalls[0].Count, 14u);
  EXPECT_EQ(gWriteCalls[1].Count, 40u);
  EXPECT_EQ(gWriteCalls[2].Count, picture.BitsSize());
  EXPECT_EQ(gWriteCalls[2].Buffer, picture.Bits());
}

int gCalls = 0;

// Takes at most 7 bytes a call, and every other call is interrupted before it takes any.
ssize_t TrickleWrite(int fd, const void* buffer, std::size_t count) {
  if (++gCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, buffer, std::min<std::size_t>(count, 7));
}

TEST(WriteBmpFile, ShortAndInterruptedWritesStillGiveTheWholeFile) {
  TTempDir dir;
  const TBitmap15 picture = Pattern(17, 5);
  WriteBmpFile(picture, (dir / "whole.bmp").string());
  gCalls = 0;
  {
    TSysIoOverride trickle({&::read, &TrickleWrite});
    WriteBmpFile(picture, (dir / "trickled.bmp").string());
  }
  EXPECT_GT(gCalls, 6);
  EXPECT_EQ(ReadFileBytes(dir / "trickled.bmp"), ReadFileBytes(dir / "whole.bmp"));
}

TEST(WriteBmpFile, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  TTempDir dir;
  const TBitmap15 picture = Pattern(16, 16);
  WriteBmpFile(picture, (dir / "expected.bmp").string());
  const std::string expected = ReadFileBytes(dir / "expected.bmp");
  fs::remove(dir / "expected.bmp");

  // A longer earlier file shows a replacement that is not cut to the new length.
  const auto path = dir.Write("picture.bmp", std::string(10000, 'x'));
  Chmod(path, 0640);
  WriteBmpFile(picture, path.string());
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(ModeOf(path), 0640u);

  const mode_t saved = ::umask(022);
  WriteBmpFile(picture, (dir / "new.bmp").string());
  ::umask(saved);
  EXPECT_EQ(ModeOf(dir / "new.bmp"), 0644u);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"new.bmp", "picture.bmp"}));
}

TEST(WriteBmpFile, WritesThroughSymbolicLinksAndKeepsThem) {
  struct TCase {
    const char* Name;
    const char* Link;    // inside the folder "links"
    const char* Target;  // the link's text
    const char* Real;    // the file that gets the picture, inside the test's folder
  };
  const TCase cases[] = {
      {"relative link to another folder", "picture.bmp", "../pictures/real.bmp", "pictures/real.bmp"},
      {"link to a link", "picture.bmp", "second.bmp", "pictures/real.bmp"},
      {"link to a file still to be made", "picture.bmp", "../pictures/new.bmp", "pictures/new.bmp"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    fs::create_directories(dir / "links");
    fs::create_directories(dir / "pictures");
    dir.Write("pictures/real.bmp", "earlier");
    fs::create_symlink("../pictures/real.bmp", dir / "links" / "second.bmp");
    fs::create_symlink(c.Target, dir / "links" / c.Link);

    const TBitmap15 picture = Pattern(16, 16);
    WriteBmpFile(picture, (dir / "links" / c.Link).string());
    EXPECT_TRUE(fs::is_symlink(dir / "links" / c.Link));
    EXPECT_EQ(fs::read_symlink(dir / "links" / c.Link), c.Target);
    EXPECT_EQ(ReadFileBytes(dir / c.Real).size(), 566u);
    EXPECT_EQ(ReadFileBytes(dir / c.Real).substr(54),
              std::string(reinterpret_cast<const char*>(picture.Bits()), picture.BitsSize()));
  }
}

TEST(WriteBmpFile, TargetThatCannotBeCreatedFailsAndStaysAsItWas) {
  struct TCase {
    const char* Name;
    std::function<std::string(const TTempDir&)> Prepare;  // makes the condition and returns the path
  };
  const TCase cases[] = {
      {"an empty name", [](const TTempDir&) { return std::string(); }},
      {"a missing folder", [](const TTempDir& d) { return (d / "missing" / "picture.bmp").string(); }},
      {"a folder",
       [](const TTempDir& d) {
         fs::create_directory(d / "pictures");
         d.Write("pictures/inside.bmp", "kept");
         return (d / "pictures").string();
       }},
      {"a name ending in a slash", [](const TTempDir& d) { return (d / "picture.bmp").string() + "/"; }},
      {"a file used as a folder",
       [](const TTempDir& d) { return (d.Write("plain.bmp", "kept") / "picture.bmp").string(); }},
      {"a name too long for the file system",
       [](const TTempDir& d) { return (d / (std::string(252, 'n') + ".bmp")).string(); }},
      {"a loop of symbolic links",
       [](const TTempDir& d) {
         fs::create_symlink("b.bmp", d / "a.bmp");
         fs::create_symlink("a.bmp", d / "b.bmp");
         return (d / "a.bmp").string();
       }},
      {"a FIFO",
       [](const TTempDir& d) {
         ::mkfifo((d / "pipe.bmp").c_str(), 0644);
         return (d / "pipe.bmp").string();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string path = c.Prepare(dir);
    const auto before = Snapshot(dir.Path());
    const int descriptors = OpenDescriptors();
    try {
      WriteBmpFile(Pattern(16, 16), path);
      ADD_FAILURE() << "no failure";
    } catch (const EFileCreateError& failure) {
      EXPECT_EQ(failure.what(), CreateMessage(path));
    }
    EXPECT_EQ(Snapshot(dir.Path()), before);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

TEST(WriteBmpFile, PermissionsOfAnOrdinaryUserDecide) {
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    int FileMode;  // -1: no file yet
    bool Succeeds;
  };
  const TCase cases[] = {
      {"read-only file in a writable folder", 0755, 0444, false},
      {"file without any permission", 0755, 0000, false},
      {"new file in a read-only folder", 0555, -1, false},
      // The file can't be replaced, but it can be rewritten in place.
      {"writable file in a read-only folder", 0555, 0644, true},
      {"writable file in a writable folder", 0755, 0644, true},
      {"new file in a writable folder", 0755, -1, true},
  };
  // Root may write anything, so as root the export runs as the user nobody, in a folder of nobody's.
  const bool asRoot = ::geteuid() == 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    Chmod(dir.Path(), 0755);
    const auto folder = dir / "pictures";
    fs::create_directory(folder);
    const auto path = folder / "picture.bmp";
    if (c.FileMode >= 0) {
      dir.Write("pictures/picture.bmp", "earlier");
      Chmod(path, static_cast<mode_t>(c.FileMode));
    }
    if (asRoot) {
      ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
      if (c.FileMode >= 0) {
        ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
      }
    }
    Chmod(folder, c.FolderMode);
    const auto before = Snapshot(folder);

    const TChildResult result = RunInChild([&] {
      if (asRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                     ::setresuid(kNobody, kNobody, kNobody) != 0)) {
        throw std::runtime_error("can't become nobody");
      }
      WriteBmpFile(Pattern(16, 16), path.string());
    });
    ASSERT_TRUE(result.Finished);
    if (c.Succeeds) {
      EXPECT_EQ(result.Message, "");
      EXPECT_EQ(ReadFileBytes(path).size(), 566u);
      EXPECT_EQ(Names(folder), std::vector<std::string>{"picture.bmp"});
      if (c.FileMode >= 0) {
        EXPECT_EQ(ModeOf(path), static_cast<mode_t>(c.FileMode));
      }
    } else {
      EXPECT_EQ(result.Message, CreateMessage(path.string()));
      EXPECT_EQ(Snapshot(folder), before);
    }
  }
}

struct TFaultPlan {
  int FailingCall;         // the write call (counted from 1) that fails
  std::size_t TakenFirst;  // bytes that call still takes; the failure then comes on the next call
  int Error;
};
TFaultPlan gPlan;

ssize_t FailingWrite(int fd, const void* buffer, std::size_t count) {
  ++gCalls;
  if (gCalls < gPlan.FailingCall) return ::write(fd, buffer, count);
  if (gCalls == gPlan.FailingCall && gPlan.TakenFirst > 0) {
    return ::write(fd, buffer, std::min(count, gPlan.TakenFirst));
  }
  errno = gPlan.Error;
  return -1;
}

TEST(WriteBmpFile, WriteThatFailsPartWayLeavesTheTargetAsItWas) {
  const struct {
    const char* Name;
    TFaultPlan Plan;
  } cases[] = {
      {"full disk at the file header", {1, 0, ENOSPC}},
      {"full disk at the pixel rows", {3, 0, ENOSPC}},
      {"full disk within the pixel rows", {3, 1000, ENOSPC}},
      {"failing medium at the info header", {2, 0, EIO}},
  };
  for (const auto& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (existing ? ", over an existing file" : ", new file"));
      TTempDir dir;
      if (existing) dir.Write("picture.bmp", "earlier picture");
      const auto before = Snapshot(dir.Path());
      const int descriptors = OpenDescriptors();
      gPlan = c.Plan;
      gCalls = 0;
      try {
        TSysIoOverride failing({&::read, &FailingWrite});
        WriteBmpFile(Pattern(64, 64), (dir / "picture.bmp").string());
        ADD_FAILURE() << "no failure";
      } catch (const EStreamWriteError& failure) {
        EXPECT_EQ(failure.what(), kWriteMessage);
      }
      EXPECT_EQ(Snapshot(dir.Path()), before);
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
  }
}

TEST(WriteBmpFile, FileSizeLimitOfTheSystemLeavesTheTargetAsItWas) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an existing file" : "new file");
    TTempDir dir;
    if (existing) dir.Write("picture.bmp", "earlier picture");
    const auto before = Snapshot(dir.Path());
    // 64 x 64 pixels take 8246 bytes, past the limit; the system takes the first 4096, then refuses.
    const TChildResult result = RunInChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = 4096;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("can't set a file size limit");
      WriteBmpFile(Pattern(64, 64), (dir / "picture.bmp").string());
    });
    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(result.Message, kWriteMessage);
    EXPECT_EQ(Snapshot(dir.Path()), before);
  }
}

// A file with a second hard link is rewritten in place, so both names keep showing one file.
TEST(WriteBmpFile, FileWithSeveralHardLinksKeepsThemAll) {
  TTempDir dir;
  const TBitmap15 picture = Pattern(16, 16);
  WriteBmpFile(picture, (dir / "expected.bmp").string());
  const std::string expected = ReadFileBytes(dir / "expected.bmp");
  fs::remove(dir / "expected.bmp");

  const auto path = dir.Write("picture.bmp", std::string(10000, 'x'));
  fs::create_hard_link(path, dir / "other.bmp");
  Chmod(path, 0640);
  WriteBmpFile(picture, path.string());
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(ReadFileBytes(dir / "other.bmp"), expected);
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"other.bmp", "picture.bmp"}));
}

// A file that the program makes inside a folder it holds open never writes through a hard link: the name
// gets a new file, and the link's other name, outside, keeps the earlier content. Where the folder takes no
// new file, the name can't be replaced and fails, touching neither name.
int gRefusedCreations = 0;
int OpenWithoutNewFiles(int dirFd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) {
    ++gRefusedCreations;
    errno = EACCES;
    return -1;
  }
  return SysOpenAt(dirFd, path, flags, mode);
}

TEST(WriteBmpFile, InsideAFolderAHardLinkedNameIsReplacedAlone) {
  const TBitmap15 picture = Pattern(16, 16);
  TTempDir reference;
  WriteBmpFile(picture, (reference / "expected.bmp").string());
  const std::string expected = ReadFileBytes(reference / "expected.bmp");
  for (const bool folderTakesNewFiles : {true, false}) {
    SCOPED_TRACE(folderTakesNewFiles ? "folder takes new files" : "folder takes none");
    TTempDir dir;
    fs::create_directory(dir / "out");
    const auto outside = dir.Write("outside.bmp", "earlier picture");
    Chmod(outside, 0640);
    fs::create_hard_link(outside, dir / "out" / "picture.bmp");
    const int folderFd = ::open((dir / "out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    std::string message;
    {
      TSysIo table;
      if (!folderTakesNewFiles) table.OpenAt = &OpenWithoutNewFiles;
      const TSysIoOverride override(table);
      gRefusedCreations = 0;
      try {
        TReplacementFile file(folderFd, "picture.bmp", "out/picture.bmp");
        WriteBmpFile(picture, file);
      } catch (const EFailure& failure) {
        message = failure.what();
      }
      if (!folderTakesNewFiles) {
        EXPECT_GT(gRefusedCreations, 0);
      }
    }
    ::close(folderFd);
    EXPECT_EQ(ReadFileBytes(outside), "earlier picture");
    EXPECT_EQ(ModeOf(outside), 0640u);
    if (folderTakesNewFiles) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(ReadFileBytes(dir / "out" / "picture.bmp"), expected);
      EXPECT_EQ(fs::hard_link_count(outside), 1u);
      EXPECT_EQ(fs::hard_link_count(dir / "out" / "picture.bmp"), 1u);
      EXPECT_EQ(ModeOf(dir / "out" / "picture.bmp"), 0640u) << "the replacement keeps the permission bits";
    } else {
      EXPECT_EQ(message, CreateMessage("out/picture.bmp"));
      EXPECT_EQ(fs::hard_link_count(outside), 2u);
    }
    EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"picture.bmp"}));
  }
}

// The calls that put a written file in place, each made to fail in turn.
int gFaultError = 0;
int FailingClose(int fd) {
  ::close(fd);  // a close that reports an error has still closed the descriptor
  errno = gFaultError;
  return -1;
}
int FailingFsync(int) {
  errno = gFaultError;
  return -1;
}
int FailingRename(int, const char*, int, const char*) {
  errno = gFaultError;
  return -1;
}
int FailingLink(int, const char*, int, const char*, int) {
  errno = gFaultError;
  return -1;
}
int FailingFallocate(int, int, off_t, off_t) {
  errno = gFaultError;
  return -1;
}

TEST(WriteBmpFile, FailingCallsOfTheReplacementLeaveTheNameAsItWas) {
  enum TOutcome { kWritten, kWriteFails, kCreateFails, kWriteFailsInPlace };
  enum TSetup { kNew, kExisting, kHardLinked };
  const struct {
    const char* Name;
    int Error;
    void (*Inject)(TSysIo&);
    TOutcome Outcomes[3];  // for a new file, an existing one, one with a second hard link
  } cases[] = {
      // A network file system reports a lost write when the file is closed.
      {"close",
       EIO,
       [](TSysIo& t) { t.Close = &FailingClose; },
       {kWriteFails, kWriteFails, kWriteFailsInPlace}},
      {"link", EIO, [](TSysIo& t) { t.LinkAt = &FailingLink; }, {kCreateFails, kCreateFails, kCreateFails}},
      {"rename", EIO, [](TSysIo& t) { t.RenameAt = &FailingRename; }, {kWritten, kCreateFails, kWritten}},
      // The space for an in-place rewrite is reserved before the old content is touched.
      {"fallocate",
       ENOSPC,
       [](TSysIo& t) { t.Fallocate = &FailingFallocate; },
       {kWritten, kWritten, kWriteFails}},
      {"fallocate unsupported",
       EOPNOTSUPP,
       [](TSysIo& t) { t.Fallocate = &FailingFallocate; },
       {kWritten, kWritten, kWritten}},
      {"fsync", EIO, [](TSysIo& t) { t.Fsync = &FailingFsync; }, {kWritten, kWritten, kWriteFailsInPlace}},
  };
  const TBitmap15 picture = Pattern(16, 16);
  TTempDir reference;
  WriteBmpFile(picture, (reference / "expected.bmp").string());
  const std::string expected = ReadFileBytes(reference / "expected.bmp");
  for (const auto& c : cases) {
    for (const TSetup setup : {kNew, kExisting, kHardLinked}) {
      SCOPED_TRACE(std::string(c.Name) + (setup == kNew        ? ", new file"
                                          : setup == kExisting ? ", existing file"
                                                               : ", hard-linked file"));
      TTempDir dir;
      const auto path = dir / "picture.bmp";
      if (setup != kNew) dir.Write("picture.bmp", "earlier picture");
      if (setup == kHardLinked) fs::create_hard_link(path, dir / "other.bmp");
      const auto before = Snapshot(dir.Path());
      const int descriptors = OpenDescriptors();
      const TOutcome outcome = c.Outcomes[setup];
      std::string message;
      {
        gFaultError = c.Error;
        TSysIo table;
        c.Inject(table);
        const TSysIoOverride override(table);
        try {
          WriteBmpFile(picture, path.string());
        } catch (const EFailure& failure) {
          message = failure.what();
        }
      }
      EXPECT_EQ(OpenDescriptors(), descriptors);
      switch (outcome) {
        case kWritten:
          EXPECT_EQ(message, "");
          EXPECT_EQ(ReadFileBytes(path), expected);
          EXPECT_EQ(Names(dir.Path()).size(), setup == kHardLinked ? 2u : 1u);
          break;
        case kWriteFails:
          EXPECT_EQ(message, kWriteMessage);
          EXPECT_EQ(Snapshot(dir.Path()), before);
          break;
        case kCreateFails:
          EXPECT_EQ(message, CreateMessage(path.string()));
          EXPECT_EQ(Snapshot(dir.Path()), before);
          break;
        case kWriteFailsInPlace:
          // Written in place: the failure is reported, and no other file appears.
          EXPECT_EQ(message, kWriteMessage);
          EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"other.bmp", "picture.bmp"}));
          break;
      }
    }
  }
}

// The pixels that an independent reader got from a file, 8 bits a channel, top row first.
struct TDecoded {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Rgb;  // three bytes a pixel
};

// Reads the file with Python's imaging library; false when that is not installed.
bool ReadWithPil(const fs::path& file, const fs::path& scratch, TDecoded& decoded) {
  if (testing::PilPython().empty()) return false;
  const auto script = scratch / "read.py";
  std::FILE* out = std::fopen(script.c_str(), "w");
  if (!out) return false;
  std::fputs(
      "import sys\n"
      "try:\n"
      "    from PIL import Image\n"
      "except ImportError:\n"
      "    sys.exit(3)\n"
      "im = Image.open(sys.argv[1])\n"
      "print(im.format, im.size[0], im.size[1])\n"
      "print(im.convert('RGB').tobytes().hex())\n",
      out);
  std::fclose(out);
  const auto [status, text] =
      testing::RunCapturing(testing::PilPython() + " '" + script.string() + "' '" + file.string() + "'");
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 127) return false;
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  char format[16] = {};
  int consumed = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%15s %d %d\n%n", format, &decoded.Width, &decoded.Height, &consumed),
            3);
  EXPECT_STREQ(format, "BMP");
  for (std::size_t i = consumed; i + 1 < text.size() && text[i] != '\n'; i += 2) {
    decoded.Rgb.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return true;
}

#ifdef QUILLMAR_HAVE_QIMAGE
bool ReadWithQImage(const fs::path& file, const fs::path&, TDecoded& decoded) {
  const QImage image(QString::fromStdString(file.string()), "BMP");
  EXPECT_FALSE(image.isNull());
  decoded.Width = image.width();
  decoded.Height = image.height();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      decoded.Rgb.insert(decoded.Rgb.end(),
                         {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
                          static_cast<std::uint8_t>(qBlue(pixel))});
    }
  }
  return true;
}
#endif

TEST(WriteBmpFile, IndependentReadersSeeTheSamePixels) {
  struct TReader {
    const char* Name;
    bool (*Read)(const fs::path&, const fs::path&, TDecoded&);
  };
  std::vector<TReader> readers{{"PIL", &ReadWithPil}};
#ifdef QUILLMAR_HAVE_QIMAGE
  readers.push_back({"QImage", &ReadWithQImage});
#endif
  std::vector<std::string> missing;
  for (const TReader& reader : readers) {
    for (const auto& [width, height] :
         {std::pair{16, 16}, std::pair{17, 3}, std::pair{1, 1}, std::pair{320, 256}}) {
      SCOPED_TRACE(std::string(reader.Name) + ", " + std::to_string(width) + " x " + std::to_string(height));
      TTempDir dir;
      const auto path = dir / "picture.bmp";
      WriteBmpFile(Pattern(width, height), path.string());
      TDecoded decoded;
      if (!reader.Read(path, dir.Path(), decoded)) {
        missing.push_back(reader.Name);
        break;
      }
      ASSERT_EQ(decoded.Width, width);
      ASSERT_EQ(decoded.Height, height);
      ASSERT_EQ(decoded.Rgb.size(), 3u * width * height);
      // Readers widen 5 bits to 8 in their own ways; the top 5 bits are the stored value.
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* rgb = &decoded.Rgb[3 * (static_cast<std::size_t>(y) * width + x)];
          if ((rgb[0] >> 3 != RedAt(x, y) || rgb[1] >> 3 != GreenAt(x, y) || rgb[2] >> 3 != BlueAt(x, y)) &&
              wrong++ < 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") reads " << int(rgb[0]) << " " << int(rgb[1])
                          << " " << int(rgb[2]);
          }
        }
      }
    }
  }
  if (missing.size() == readers.size()) GTEST_SKIP() << "no independent reader available";
}

}  // namespace
}  // namespace quillmar
