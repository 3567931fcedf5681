// The archive across an import that is cut short: at every write of the journal and of the archive, a
// crash or a failed write leaves it either as it was or with the whole import, never half of it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "decode/render_record.h"
#include "import/archive_editor.h"
#include "platform/sys_io.h"
#include "platform/read_stream.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::TTempDir;

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> OldArchive() {
  std::vector<std::uint8_t> bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Plans three changes, one of them larger than a page, as records of new bytes.
void PlanChanges(TArchiveEditor& editor) {
  for (const std::int64_t offset : {100, 1000, 4000}) {
    TRecordBytes record;
    record.Offset = offset;
    record.Delivered = offset == 1000 ? 2500 : 40;
    record.Bytes.resize(static_cast<std::size_t>(record.Delivered));
    for (std::size_t i = 0; i < record.Bytes.size(); ++i)
      record.Bytes[i] = static_cast<std::uint8_t>(0xFF - i);
    editor.Plan(record);
  }
}

std::vector<std::uint8_t> NewArchive() {
  std::vector<std::uint8_t> bytes = OldArchive();
  for (const std::size_t offset : {100, 1000, 4000}) {
    const std::size_t count = offset == 1000 ? 2500 : 40;
    for (std::size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<std::uint8_t>(0xFF - i);
  }
  return bytes;
}

// The table's calls, counted; at call StopAt the process either dies (half of a write done) or the call
// fails with ENOSPC.
struct TStopper {
  static inline int Calls = 0;
  static inline int StopAt = 0;
  static inline bool Die = false;
  static bool Stop() {
    if (++Calls != StopAt) return false;
    if (Die) return true;
    errno = ENOSPC;
    return true;
  }
  static ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t position) {
    if (Stop()) {
      if (!Die) return -1;
      [[maybe_unused]] ssize_t half = ::pwrite(fd, buffer, count / 2, position);
      ::_exit(0);
    }
    return ::pwrite(fd, buffer, count, position);
  }
  static int Fsync(int fd) {
    if (Stop()) {
      if (Die) ::_exit(0);
      return -1;
    }
    return ::fsync(fd);
  }
  static int Unlink(const char* path) {
    if (Stop()) {
      if (Die) ::_exit(0);
      return -1;
    }
    return ::unlink(path);
  }
};

void RunImport(const std::string& path) {
  TArchiveEditor editor(path, "q:\\ALL.DAT");
  PlanChanges(editor);
  editor.Apply();
}

// The system calls of the import, each counted and stopped at the chosen one.
TSysIo StoppingIo() {
  TSysIo io = SysIo();
  io.Pwrite = &TStopper::Pwrite;
  io.Fsync = &TStopper::Fsync;
  io.Unlink = &TStopper::Unlink;
  return io;
}

int CountCalls(const TTempDir& dir) {
  const auto path = dir.Write("ALL.DAT", OldArchive());
  TStopper::Calls = 0;
  TStopper::StopAt = 0;
  const TSysIoOverride io(StoppingIo());
  RunImport(path.string());
  EXPECT_EQ(FileBytes(path), NewArchive());
  EXPECT_FALSE(std::filesystem::exists(JournalPathFor(path.string())));
  return TStopper::Calls;
}

TEST(ArchiveJournal, AKillAtAnyWriteLeavesTheArchiveWholeAfterTheNextOpen) {
  const TTempDir dir;
  const int calls = CountCalls(dir);
  ASSERT_GE(calls, 6);  // journal write and two flushes, the archive's writes and flush, the removal
  std::set<std::string> outcomes;
  for (int stopAt = 1; stopAt <= calls; ++stopAt) {
    SCOPED_TRACE("killed at call " + std::to_string(stopAt));
    const auto path = dir.Write("ALL.DAT", OldArchive());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TStopper::Calls = 0;
      TStopper::StopAt = stopAt;
      TStopper::Die = true;
      const TSysIoOverride io(StoppingIo());
      try {
        RunImport(path.string());
      } catch (...) {
      }
      ::_exit(1);  // never reached: the stop kills the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    { const TArchiveEditor next(path.string(), "q:\\ALL.DAT"); }
    const std::vector<std::uint8_t> after = FileBytes(path);
    EXPECT_TRUE(after == OldArchive() || after == NewArchive());
    EXPECT_FALSE(std::filesystem::exists(JournalPathFor(path.string())));
    outcomes.insert(after == OldArchive() ? "old" : "new");
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

TEST(ArchiveJournal, AFailedWriteLeavesTheArchiveAsItWasOrWhole) {
  const TTempDir dir;
  const int calls = CountCalls(dir);
  for (int stopAt = 1; stopAt <= calls; ++stopAt) {
    SCOPED_TRACE("failed at call " + std::to_string(stopAt));
    const auto path = dir.Write("ALL.DAT", OldArchive());
    TStopper::Calls = 0;
    TStopper::StopAt = stopAt;
    TStopper::Die = false;
    {
      const TSysIoOverride io(StoppingIo());
      try {
        RunImport(path.string());
        ADD_FAILURE() << "the failure was not reported";
      } catch (const EFailure& failure) {
        // What the message says is what the archive holds.
        const std::string message = failure.what();
        const std::string journal = JournalPathFor(path.string());
        const std::string head = "q:\\ALL.DAT could not be written (I/O ｴﾗｰ (28)); ";
        if (message == head + "it is as it was") {
          EXPECT_EQ(FileBytes(path), OldArchive());
          EXPECT_FALSE(std::filesystem::exists(journal));
        } else if (message == head + "it holds the whole import") {
          EXPECT_EQ(FileBytes(path), NewArchive());
          EXPECT_FALSE(std::filesystem::exists(journal));
          continue;
        } else {
          EXPECT_EQ(message, head + "the next import undoes this one, from " + journal);
          EXPECT_TRUE(std::filesystem::exists(journal));
        }
      }
    }
    // After the next open, the archive is as it was.
    { const TArchiveEditor next(path.string(), "q:\\ALL.DAT"); }
    EXPECT_EQ(FileBytes(path), OldArchive());
    EXPECT_FALSE(std::filesystem::exists(JournalPathFor(path.string())));
  }
}

TEST(ArchiveJournal, TheNextOpenPutsBackAWholeJournalAndDropsATornOne) {
  const TTempDir dir;
  const auto path = dir.Write("ALL.DAT", NewArchive());
  const std::string journal = JournalPathFor(path.string());
  // The journal of an import whose archive writes were cut short.
  std::vector<TByteChange> changes;
  {
    TArchiveEditor editor(path.string(), "q:\\ALL.DAT");
    const auto old = OldArchive();
    for (const std::int64_t offset : {100, 1000, 4000}) {
      const std::size_t count = offset == 1000 ? 2500 : 40;
      changes.push_back(
          {offset, std::vector<std::uint8_t>(old.begin() + offset, old.begin() + offset + count), {}});
    }
    WriteJournal(journal, editor.Size(), changes);
  }
  const std::vector<std::uint8_t> whole = FileBytes(journal);
  {
    const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
    EXPECT_TRUE(next.Recovered());
  }
  EXPECT_EQ(FileBytes(path), OldArchive());
  EXPECT_FALSE(std::filesystem::exists(journal));

  // Cut anywhere, the journal was being written and the archive not yet touched.
  for (const std::size_t length : {std::size_t{0}, std::size_t{7}, whole.size() / 2, whole.size() - 1}) {
    dir.Write("ALL.DAT", NewArchive());
    dir.Write(std::filesystem::path(journal).filename().string(),
              std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
    { const TArchiveEditor next(path.string(), "q:\\ALL.DAT"); }
    EXPECT_EQ(FileBytes(path), NewArchive()) << length;
    EXPECT_FALSE(std::filesystem::exists(journal));
  }

  // A journal that names an archive of another size is not applied to this one.
  dir.Write("ALL.DAT", std::vector<std::uint8_t>(10, 0));
  dir.Write(std::filesystem::path(journal).filename().string(), whole);
  try {
    const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
    ADD_FAILURE() << "opened";
  } catch (const EFailure& failure) {
    EXPECT_EQ(failure.what(), "the journal " + journal +
                                  " of an interrupted import does not belong to q:\\ALL.DAT "
                                  "(an archive of 5000 bytes); move it away to go on");
  }
  EXPECT_EQ(FileBytes(path), std::vector<std::uint8_t>(10, 0));
}

TEST(ArchiveJournal, TheArchiveIsHeldAloneAgainstTheViewerBothWays) {
  const TTempDir dir;
  const std::string path = dir.Write("ALL.DAT", OldArchive()).string();
  {
    const TReadStream viewer(path, "q:\\ALL.DAT");
    try {
      const TArchiveEditor editor(path, "q:\\ALL.DAT");
      ADD_FAILURE() << "opened while the viewer holds it";
    } catch (const EArchiveBusyError& failure) {
      EXPECT_STREQ(failure.what(),
                   "q:\\ALL.DAT is in use (by the viewer or another command); import needs it alone");
    }
  }
  {
    const TReadStream reader(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead, false});
    EXPECT_THROW(TArchiveEditor(path, "q:\\ALL.DAT"), EArchiveBusyError);
  }
  const TArchiveEditor editor(path, "q:\\ALL.DAT");
  try {
    const TReadStream viewer(path, "q:\\ALL.DAT");
    ADD_FAILURE() << "the viewer opened the archive during an import";
  } catch (const EFileOpenError& failure) {
    EXPECT_STREQ(failure.what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
  }
}

int gFlockError = 0;
int FailingFlock(int, int) {
  errno = gFlockError;
  return -1;
}

// Where the file system can't lock, the import writes without the lock, as the readers read without it;
// a lock held by another is never taken for that.
TEST(ArchiveJournal, FileSystemThatCannotLockIsWrittenWithoutTheLock) {
  const TTempDir dir;
  const std::string path = dir.Write("ALL.DAT", OldArchive()).string();
  const struct {
    int Error;
    bool Opens;
  } cases[] = {{ENOLCK, true}, {EBADF, true}, {EOPNOTSUPP, true}, {EWOULDBLOCK, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    gFlockError = c.Error;
    TSysIo io = SysIo();
    io.Flock = &FailingFlock;
    const TSysIoOverride failing(io);
    if (c.Opens) {
      EXPECT_NO_THROW(TArchiveEditor(path, "q:\\ALL.DAT"));
    } else {
      EXPECT_THROW(TArchiveEditor(path, "q:\\ALL.DAT"), EArchiveBusyError);
    }
  }
}

}  // namespace
}  // namespace quillmar
