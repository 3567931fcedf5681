// The cleanup of temporary files that earlier runs left behind: only those of processes that have ended go.
#include "export/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Names made for targets of every length: hidden, within the 255 bytes of a name, telling the process that
// made them, and never twice the same.
TEST(TemporaryNameFor, GivesAHiddenNameWithinTheLimitThatNamesItsProcess) {
  const std::string pid = std::to_string(::getpid());
  for (const std::size_t length : {std::size_t{1}, std::size_t{12}, std::size_t{200}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    const std::string target(length, 'n');
    const std::string name = TemporaryNameFor(target);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.front(), '.');
    EXPECT_EQ(
        name.compare(1, std::min<std::size_t>(length, 200), target, 0, std::min<std::size_t>(length, 200)),
        0);
    EXPECT_NE(name.find(".quillmar-" + pid + "-"), std::string::npos) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_NE(TemporaryNameFor(target), name);
  }
}

// Only the temporaries of runs that have ended go: not this run's own, and no file whose name merely looks
// like one.
TEST(RemoveStaleTemporaries, RemovesOnlyTheTemporariesOfEndedRuns) {
  TTempDir dir;
  const std::string ended = std::to_string(EndedProcess());
  const struct {
    std::string Name;
    bool Removed;
  } cases[] = {
      {TemporaryOf(std::stoi(ended)), true},
      {".x.quillmar-" + ended + "-00000000.tmp", true},
      {TemporaryNameFor("own.bmp"), false},  // this run still writes it
      {"01-001 Alpha.bmp", false},
      {"01-001 Alpha.bmp.quillmar-" + ended + "-a1b2c3d4.tmp", false},   // not hidden
      {".01-001 Alpha.bmp.quillmar-" + ended + "-A1B2C3D4.tmp", false},  // not a suffix of ours
      {".01-001 Alpha.bmp.quillmar-" + ended + "-a1b2c3d.tmp", false},
      {".01-001 Alpha.bmp.quillmar-" + ended + "-a1b2c3d4.bmp", false},
      {".01-001 Alpha.bmp.quillmar--a1b2c3d4.tmp", false},             // no process
      {".01-001 Alpha.bmp.quillmar-99999999999-a1b2c3d4.tmp", false},  // no process id can be so large
      {".01-001 Alpha.bmp.other-" + ended + "-a1b2c3d4.tmp", false},
  };
  int removed = 0;
  for (const auto& c : cases) {
    dir.Write(c.Name, std::string("part"));
    removed += c.Removed;
  }
  const int folderFd = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folderFd, 0);
  EXPECT_EQ(RemoveStaleTemporaries(folderFd), removed);
  ::close(folderFd);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.Name), !c.Removed) << c.Name;
  EXPECT_EQ(RemoveStaleTemporaries(-1), 0) << "a folder that can't be listed removes nothing";
}

// A run stopped by a signal removes the temporaries it remembers, and only those, then ends by that signal.
TEST(RememberTemporary, AStoppingSignalRemovesWhatIsRememberedAndEndsTheRun) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TTempDir dir;
    for (const char* name : {"remembered.tmp", "forgotten.tmp", "other.bmp"})
      dir.Write(name, std::string("x"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int folderFd = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      { const TTemporaryCreation creation; }  // sets up the handlers
      if (RememberTemporary(folderFd, "remembered.tmp") < 0) ::_exit(2);
      ForgetTemporary(RememberTemporary(folderFd, "forgotten.tmp"));
      ::kill(::getpid(), signal);
      ::_exit(3);  // never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(fs::exists(dir / "remembered.tmp"));
    EXPECT_TRUE(fs::exists(dir / "forgotten.tmp"));
    EXPECT_TRUE(fs::exists(dir / "other.bmp"));
  }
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
