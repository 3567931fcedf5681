// The program's own output streams on descriptors: bytes written straight before the stream is made and
// through it afterwards come out whole and in order, across short writes and interruptions, and a write that
// fails is reported by Flush.
#include "cli/cli_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/sys_io.h"

namespace quillmar::cli {
namespace {

// The bytes a pipe holds (all of them written, its write end closed).
std::string Drain(int readFd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(readFd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

struct TPipe {
  int Fds[2] = {-1, -1};
  TPipe() { EXPECT_EQ(::pipe(Fds), 0); }
  ~TPipe() {
    for (const int fd : Fds) ::close(fd);
  }
  void CloseWriteEnd() {
    ::close(Fds[1]);
    Fds[1] = -1;
  }
};

// Each write takes at most three bytes, and every other one is interrupted first.
ssize_t ShortWrite(int fd, const void* bytes, std::size_t count) {
  static int calls = 0;
  if (++calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, bytes, count < 3 ? count : 3);
}

ssize_t FullDisk(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(CliStream, KeepsTheOrderOfWritesBeforeAndThroughItsStream) {
  for (const bool shortWrites : {false, true}) {
    SCOPED_TRACE(shortWrites);
    TSysIo io;
    if (shortWrites) io.Write = &ShortWrite;
    TSysIoOverride guard(io);
    TPipe pipe;
    {
      TCliStream out(pipe.Fds[1], false);
      out.Write("block one\n");  // no stream yet: straight to the descriptor
      out << "line " << 2 << '\n';
      out.Write(std::string(10000, 'x'));  // more than the stream's buffer holds
      out << "end\n";
      EXPECT_TRUE(out.Flush());
    }
    pipe.CloseWriteEnd();
    EXPECT_EQ(Drain(pipe.Fds[0]), "block one\nline 2\n" + std::string(10000, 'x') + "end\n");
  }
}

TEST(CliStream, UnitBufferedStreamWritesEachOutputAtOnce) {
  TPipe pipe;
  TCliStream err(pipe.Fds[1], true);
  err << "quillmar-cli: a failure\n";
  // Nothing flushed it: the line is in the pipe all the same.
  char buffer[64] = {};
  ASSERT_EQ(::read(pipe.Fds[0], buffer, sizeof buffer), 24);
  EXPECT_STREQ(buffer, "quillmar-cli: a failure\n");
}

TEST(CliStream, FlushReportsAWriteThatFailed) {
  for (const bool made : {false, true}) {
    SCOPED_TRACE(made);
    TPipe pipe;
    TSysIo io;
    io.Write = &FullDisk;
    TSysIoOverride guard(io);
    TCliStream out(pipe.Fds[1], false);
    if (made) {
      out << "lost";
    } else {
      out.Write("lost");
    }
    EXPECT_FALSE(out.Flush());
  }
}

}  // namespace
}  // namespace quillmar::cli
