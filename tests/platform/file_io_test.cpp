// The one rule of the file layer for calls that the system interrupts or answers in part, and the owning
// descriptor.
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TTempDir;

// How the injected system answers: every other call interrupted before it moves anything, at most Most bytes
// a call, and after FailAfter bytes an error (or, with Error 0, nothing more: the end of the file, a write
// that takes nothing).
struct TAnswers {
  std::size_t Most = 3;
  std::size_t FailAfter = static_cast<std::size_t>(-1);
  int Error = 0;
};
TAnswers gAnswers;
int gCalls = 0;
std::size_t gMoved = 0;

// How much the next call may move; -1 with errno for an interruption or the error.
ssize_t Allowed(std::size_t count) {
  if (++gCalls % 2 == 1) {
    errno = EINTR;
    return -1;
  }
  if (gMoved >= gAnswers.FailAfter) {
    if (gAnswers.Error == 0) return 0;
    errno = gAnswers.Error;
    return -1;
  }
  return static_cast<ssize_t>(std::min({count, gAnswers.Most, gAnswers.FailAfter - gMoved}));
}
ssize_t Moved(ssize_t moved) {
  if (moved > 0) gMoved += static_cast<std::size_t>(moved);
  return moved;
}
ssize_t SlowPread(int fd, void* buffer, std::size_t count, off_t position) {
  const ssize_t allowed = Allowed(count);
  return allowed <= 0 ? allowed : Moved(::pread(fd, buffer, static_cast<std::size_t>(allowed), position));
}
ssize_t SlowRead(int fd, void* buffer, std::size_t count) {
  const ssize_t allowed = Allowed(count);
  return allowed <= 0 ? allowed : Moved(::read(fd, buffer, static_cast<std::size_t>(allowed)));
}
ssize_t SlowPwrite(int fd, const void* buffer, std::size_t count, off_t position) {
  const ssize_t allowed = Allowed(count);
  return allowed <= 0 ? allowed : Moved(::pwrite(fd, buffer, static_cast<std::size_t>(allowed), position));
}
ssize_t SlowWrite(int fd, const void* buffer, std::size_t count) {
  const ssize_t allowed = Allowed(count);
  return allowed <= 0 ? allowed : Moved(::write(fd, buffer, static_cast<std::size_t>(allowed)));
}
ssize_t SlowWritev(int fd, const struct iovec* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  ssize_t allowed = Allowed(total);
  if (allowed <= 0) return allowed;
  std::vector<struct iovec> taken;
  for (int i = 0; i < count && allowed > 0; ++i) {
    taken.push_back({pieces[i].iov_base, std::min(static_cast<std::size_t>(allowed), pieces[i].iov_len)});
    allowed -= static_cast<ssize_t>(taken.back().iov_len);
  }
  return Moved(::writev(fd, taken.data(), static_cast<int>(taken.size())));
}

TSysIo SlowIo(const TAnswers& answers) {
  gAnswers = answers;
  gCalls = 0;
  gMoved = 0;
  TSysIo io;
  io.Pread = &SlowPread;
  io.Read = &SlowRead;
  io.Pwrite = &SlowPwrite;
  io.Write = &SlowWrite;
  io.Writev = &SlowWritev;
  return io;
}

const std::string kText = "0123456789abcdefghijklmnopqrstuvwxyz";

// Reads go on through interruptions and parts to all that was asked for, stop short only at the end of the
// file, and give the bytes before an error with it.
TEST(FileIo, ReadsGoOnThroughInterruptionsAndPartsToTheEndOrAnError) {
  const struct {
    const char* Name;
    TAnswers Answers;
    std::size_t Position;
    std::size_t Count;
    std::size_t Done;
    int Error;
  } cases[] = {
      {"whole, 3 bytes a call", {3}, 0, kText.size(), kText.size(), 0},
      {"from inside the file", {3}, 10, 20, 20, 0},
      {"past the end: what is there", {5}, 30, 20, 6, 0},
      {"at the end: nothing", {5}, kText.size(), 4, 0, 0},
      {"an error after a part", {4, 10, EIO}, 0, kText.size(), 10, EIO},
      {"an error at once", {4, 0, EIO}, 0, kText.size(), 0, EIO},
  };
  TTempDir dir;
  const auto path = dir.Write("text", kText);
  for (const auto& c : cases) {
    for (const bool atPosition : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (atPosition ? ", pread" : ", read"));
      const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd.Valid());
      std::string buffer(c.Count, '\0');
      TIoResult got;
      {
        const TSysIoOverride slow(SlowIo(c.Answers));
        if (atPosition) {
          got = ReadAllAt(fd.Get(), buffer.data(), c.Count, static_cast<std::int64_t>(c.Position));
        } else {
          ASSERT_EQ(::lseek(fd.Get(), static_cast<off_t>(c.Position), SEEK_SET),
                    static_cast<off_t>(c.Position));
          got = ReadAll(fd.Get(), buffer.data(), c.Count);
        }
      }
      EXPECT_EQ(got.Done, c.Done);
      EXPECT_EQ(got.Error, c.Error);
      EXPECT_EQ(buffer.substr(0, got.Done), kText.substr(std::min(c.Position, kText.size()), c.Done));
      EXPECT_GT(gCalls, 1) << "the first call was interrupted";
    }
  }
}

// Writes go on through interruptions and parts until every byte is taken; an error, or a write that takes
// nothing (no room left), ends them with the bytes taken so far.
TEST(FileIo, WritesGoOnThroughInterruptionsAndPartsUntilAllIsTaken) {
  enum TWay { kAt, kAtPosition, kGathered };
  const struct {
    const char* Name;
    TAnswers Answers;
    std::size_t Done;
    int Error;
  } cases[] = {
      {"whole, 3 bytes a call", {3}, kText.size(), 0},
      {"whole, 7 bytes a call across the pieces", {7}, kText.size(), 0},
      {"a full disk after a part", {4, 10, ENOSPC}, 10, ENOSPC},
      {"a failing medium at once", {4, 0, EIO}, 0, EIO},
      {"a write that takes nothing", {4, 17, 0}, 17, ENOSPC},
  };
  for (const auto& c : cases) {
    for (const TWay way : {kAt, kAtPosition, kGathered}) {
      SCOPED_TRACE(std::string(c.Name) + (way == kAt           ? ", write"
                                          : way == kAtPosition ? ", pwrite"
                                                               : ", writev"));
      TTempDir dir;
      const auto path = dir / "out";
      const TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
      ASSERT_TRUE(fd.Valid());
      // Three pieces, one of them empty, for the gathered write.
      std::string first = kText.substr(0, 5), third = kText.substr(5);
      struct iovec pieces[] = {{first.data(), first.size()}, {nullptr, 0}, {third.data(), third.size()}};
      TIoResult written;
      {
        const TSysIoOverride slow(SlowIo(c.Answers));
        if (way == kAt) written = WriteAll(fd.Get(), kText.data(), kText.size());
        if (way == kAtPosition) written = WriteAllAt(fd.Get(), kText.data(), kText.size(), 0);
        if (way == kGathered) written = WriteAllGathered(fd.Get(), pieces, 3);
      }
      EXPECT_EQ(written.Done, c.Done);
      EXPECT_EQ(written.Error, c.Error);
      EXPECT_EQ(ReadFileBytes(path), kText.substr(0, c.Done));
    }
  }
}

int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

int gCloseError = 0;
int FailingClose(int fd) {
  ::close(fd);  // a close that reports an error has still closed the descriptor
  errno = gCloseError;
  return -1;
}

// A descriptor is closed once, by its last owner; a close that reports a lost write says so, an interrupted
// one has closed it all the same.
TEST(FileIo, AnOwnedDescriptorIsClosedOnceByItsLastOwner) {
  TTempDir dir;
  const auto path = dir.Write("text", kText);
  const int before = OpenDescriptors();
  {
    TFd first(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(OpenDescriptors(), before + 1);
    TFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    TFd third;
    third = std::move(second);
    third = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));  // the one held is closed
    EXPECT_EQ(OpenDescriptors(), before + 1);
    const int released = third.Release();
    EXPECT_FALSE(third.Valid());
    ::close(released);
  }
  EXPECT_EQ(OpenDescriptors(), before);

  for (const int error : {0, EIO, EINTR}) {
    SCOPED_TRACE(error);
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    gCloseError = error;
    TSysIo io;
    if (error != 0) io.Close = &FailingClose;
    const TSysIoOverride failing(io);
    EXPECT_EQ(fd.Close(), error != EIO);
    EXPECT_FALSE(fd.Valid());
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace
}  // namespace quillmar
