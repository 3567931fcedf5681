// The cleanup of temporary files that earlier runs left behind: only those of processes that have ended go.
#include "export/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;
using testing::TTempDir;

constexpr uid_t kOwnerOfTheRun = 65534;  // the user whose export still runs
constexpr uid_t kCleaner = 65533;        // another user, whose export cleans the same folder

std::string TemporaryOf(pid_t pid) {
  return ".01-001 Alpha.bmp.quillmar-" + std::to_string(pid) + "-a1b2c3d4.tmp";
}

// The process id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// A process that runs under another user than the cleanup's: its temporary is kept although the cleanup
// may not signal it (kill(pid, 0) fails with EPERM), while the temporary of an ended run goes. As root, both
// the running process and the cleanup take ordinary users of their own; otherwise process 1 is the other
// user's process.
TEST(RemoveStaleTemporaries, KeepsTheTemporaryOfAProcessOfAnotherUserThatStillRuns) {
  TTempDir dir;
  const bool root = ::geteuid() == 0;
  pid_t running = 1;
  if (root) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
      ::close(ready[0]);
      if (::setgid(kOwnerOfTheRun) != 0 || ::setuid(kOwnerOfTheRun) != 0) ::_exit(1);
      (void)!::write(ready[1], "r", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char signal = 0;
    const bool started = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    if (!started) {
      ::kill(running, SIGKILL);
      ::waitpid(running, nullptr, 0);
      FAIL() << "the process of the other user did not start";
    }
  } else if (::kill(1, 0) == 0 || errno != EPERM) {
    GTEST_SKIP() << "no process of another user that this one may not signal";
  }
  const std::string live = TemporaryOf(running);
  const std::string stale = TemporaryOf(EndedProcess());
  for (const std::string& name : {live, stale}) dir.Write(name, std::string("part"));
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
  const int folderFd = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);

  // The cleanup runs in a child under the other user, where it must see EPERM for the running process.
  const pid_t cleaner = ::fork();
  ASSERT_GE(cleaner, 0);
  if (cleaner == 0) {
    if (root && (::setgid(kCleaner) != 0 || ::setuid(kCleaner) != 0)) ::_exit(10);
    if (::kill(running, 0) == 0 || errno != EPERM) ::_exit(11);
    ::_exit(RemoveStaleTemporaries(folderFd));
  }
  int status = 0;
  ::waitpid(cleaner, &status, 0);
  ::close(folderFd);
  if (root) {
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 10) << "the cleanup could not take another user";
  ASSERT_NE(WEXITSTATUS(status), 11) << "the cleanup may signal the running process";
  EXPECT_EQ(WEXITSTATUS(status), 1) << "one temporary removed";
  EXPECT_TRUE(fs::exists(dir / live)) << "the running process's temporary is kept";
  EXPECT_FALSE(fs::exists(dir / stale)) << "the ended run's temporary is removed";
}

}  // namespace
}  // namespace quillmar
