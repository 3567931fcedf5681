// TReplacementFile: a written file reaches its name whole or not at all, through links, hard links,
// permissions, full disks and every failing call of the system, written here through WriteBmpFile.
#include "export/replacement_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export/bmp_writer.h"
#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

constexpr uid_t kNobody = 65534;

// A picture whose neighbouring pixels differ, so that a file cut short or mixed with another shows.
TBitmap15 Picture(int width, int height) {
  TBitmap15 picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.Row(y)[x] = static_cast<Color15>((x * 37 + y * 101 + 5) & 0x7FFF);
  }
  return picture;
}

// The bytes of the picture as a BMP file written where nothing stood.
std::string BmpBytes(const TBitmap15& picture) {
  const TTempDir reference;
  WriteBmpFile(picture, (reference / "expected.bmp").string());
  return ReadFileBytes(reference / "expected.bmp");
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

int gCalls = 0;

// Writes at most the first `most` bytes of the pieces.
ssize_t WritevAtMost(int fd, const struct iovec* pieces, int count, std::size_t most) {
  std::vector<struct iovec> taken;
  for (int i = 0; i < count && most > 0; ++i) {
    taken.push_back({pieces[i].iov_base, std::min(most, pieces[i].iov_len)});
    most -= taken.back().iov_len;
  }
  return ::writev(fd, taken.data(), static_cast<int>(taken.size()));
}

// Takes at most 7 bytes a call, and every other call is interrupted before it takes any.
ssize_t TrickleWritev(int fd, const struct iovec* pieces, int count) {
  if (++gCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  return WritevAtMost(fd, pieces, count, 7);
}

TEST(ReplacementFile, ShortAndInterruptedWritesStillGiveTheWholeFile) {
  TTempDir dir;
  const TBitmap15 picture = Picture(17, 5);
  WriteBmpFile(picture, (dir / "whole.bmp").string());
  gCalls = 0;
  {
    TSysIo trickle = SysIo();
    trickle.Writev = &TrickleWritev;
    TSysIoOverride io(trickle);
    WriteBmpFile(picture, (dir / "trickled.bmp").string());
  }
  // 234 bytes, 7 at a time, with parts that span two pieces (14 + 40 + 180 bytes).
  EXPECT_GE(gCalls, 2 * (234 / 7));
  EXPECT_EQ(ReadFileBytes(dir / "trickled.bmp"), ReadFileBytes(dir / "whole.bmp"));
}

TEST(ReplacementFile, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  TTempDir dir;
  const TBitmap15 picture = Picture(16, 16);
  const std::string expected = BmpBytes(picture);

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

TEST(ReplacementFile, WritesThroughSymbolicLinksAndKeepsThem) {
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

    const TBitmap15 picture = Picture(16, 16);
    WriteBmpFile(picture, (dir / "links" / c.Link).string());
    EXPECT_TRUE(fs::is_symlink(dir / "links" / c.Link));
    EXPECT_EQ(fs::read_symlink(dir / "links" / c.Link), c.Target);
    EXPECT_EQ(ReadFileBytes(dir / c.Real).size(), 566u);
    EXPECT_EQ(ReadFileBytes(dir / c.Real).substr(54),
              std::string(reinterpret_cast<const char*>(picture.Bits()), picture.BitsSize()));
  }
}

TEST(ReplacementFile, TargetThatCannotBeCreatedFailsAndStaysAsItWas) {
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
      WriteBmpFile(Picture(16, 16), path);
      ADD_FAILURE() << "no failure";
    } catch (const EFileCreateError& failure) {
      EXPECT_EQ(failure.what(), CreateMessage(path));
    }
    EXPECT_EQ(Snapshot(dir.Path()), before);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

TEST(ReplacementFile, PermissionsOfAnOrdinaryUserDecide) {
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
      WriteBmpFile(Picture(16, 16), path.string());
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
  std::size_t Taken;  // bytes that the writes still take; every write after them fails
  int Error;
};
TFaultPlan gPlan;
std::size_t gTaken = 0;

ssize_t FailingWritev(int fd, const struct iovec* pieces, int count) {
  if (gTaken < gPlan.Taken) {
    const ssize_t written = WritevAtMost(fd, pieces, count, gPlan.Taken - gTaken);
    if (written > 0) gTaken += static_cast<std::size_t>(written);
    return written;
  }
  errno = gPlan.Error;
  return -1;
}

TEST(ReplacementFile, WriteThatFailsPartWayLeavesTheTargetAsItWas) {
  const struct {
    const char* Name;
    TFaultPlan Plan;
  } cases[] = {
      {"full disk at the file header", {0, ENOSPC}},    {"full disk within the file header", {5, ENOSPC}},
      {"full disk at the pixel rows", {54, ENOSPC}},    {"full disk within the pixel rows", {1000, ENOSPC}},
      {"failing medium at the info header", {14, EIO}},
  };
  for (const auto& c : cases) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (existing ? ", over an existing file" : ", new file"));
      TTempDir dir;
      if (existing) dir.Write("picture.bmp", "earlier picture");
      const auto before = Snapshot(dir.Path());
      const int descriptors = OpenDescriptors();
      gPlan = c.Plan;
      gTaken = 0;
      try {
        TSysIo failing = SysIo();
        failing.Writev = &FailingWritev;
        TSysIoOverride io(failing);
        WriteBmpFile(Picture(64, 64), (dir / "picture.bmp").string());
        ADD_FAILURE() << "no failure";
      } catch (const EStreamWriteError& failure) {
        EXPECT_EQ(failure.what(), kWriteMessage);
      }
      EXPECT_EQ(gTaken, c.Plan.Taken);
      EXPECT_EQ(Snapshot(dir.Path()), before);
      EXPECT_EQ(OpenDescriptors(), descriptors);
    }
  }
}

TEST(ReplacementFile, FileSizeLimitOfTheSystemLeavesTheTargetAsItWas) {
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
      WriteBmpFile(Picture(64, 64), (dir / "picture.bmp").string());
    });
    ASSERT_TRUE(result.Finished);
    EXPECT_EQ(result.Message, kWriteMessage);
    EXPECT_EQ(Snapshot(dir.Path()), before);
  }
}

// A file with a second hard link is rewritten in place, so both names keep showing one file.
TEST(ReplacementFile, FileWithSeveralHardLinksKeepsThemAll) {
  TTempDir dir;
  const TBitmap15 picture = Picture(16, 16);
  const std::string expected = BmpBytes(picture);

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

TEST(ReplacementFile, InsideAFolderAHardLinkedNameIsReplacedAlone) {
  const TBitmap15 picture = Picture(16, 16);
  const std::string expected = BmpBytes(picture);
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
int FailingFtruncate(int, off_t) {
  errno = gFaultError;
  return -1;
}
ssize_t FailingPread(int, void*, std::size_t, off_t) {
  errno = gFaultError;
  return -1;
}
int FailingFstat(int, struct stat*) {
  errno = gFaultError;
  return -1;
}

// Where the system links no descriptor (an unprivileged caller before Linux 6.10), the unnamed file is
// linked through /proc, and the refused way is not tried again.
int gDescriptorLinks = 0;
int RefusingDescriptorLink(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) {
    ++gDescriptorLinks;
    errno = ENOENT;
    return -1;
  }
  return ::linkat(fromDir, from, toDir, to, flags);
}

TEST(ReplacementFile, ASystemThatLinksNoDescriptorStillGetsTheWholeFile) {
  TTempDir dir;
  const TBitmap15 picture = Picture(16, 16);
  WriteBmpFile(picture, (dir / "expected.bmp").string());
  TSysIo refusing = SysIo();
  refusing.LinkAt = &RefusingDescriptorLink;
  const TSysIoOverride io(refusing);
  for (const char* name : {"one.bmp", "two.bmp"}) {
    WriteBmpFile(picture, (dir / name).string());
    EXPECT_EQ(ReadFileBytes(dir / name), ReadFileBytes(dir / "expected.bmp")) << name;
  }
  EXPECT_LE(gDescriptorLinks, 1);
}

TEST(ReplacementFile, FailingCallsOfTheReplacementLeaveTheNameAsItWas) {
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
      // In place, the file is cut to the new length once the new bytes are in.
      {"ftruncate",
       EIO,
       [](TSysIo& t) { t.Ftruncate = &FailingFtruncate; },
       {kWritten, kWritten, kWriteFailsInPlace}},
      // In place, the written file is read back and copied over the target.
      {"pread", EIO, [](TSysIo& t) { t.Pread = &FailingPread; }, {kWritten, kWritten, kWriteFailsInPlace}},
      // The target's kind and owner are looked at before it is replaced.
      {"fstat", EIO, [](TSysIo& t) { t.Fstat = &FailingFstat; }, {kWritten, kCreateFails, kCreateFails}},
  };
  const TBitmap15 picture = Picture(16, 16);
  const std::string expected = BmpBytes(picture);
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

}  // namespace
}  // namespace quillmar
