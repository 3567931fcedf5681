// The archive across an import that is cut short: at every write of the journal and of the archive, a
// crash or a failed write leaves it either as it was or with the whole import, never half of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "decode/render_record.h"
#include "import/archive_editor.h"
#include "platform/read_stream.h"
#include "platform/sys_io.h"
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
  static int UnlinkAt(int dirFd, const char* path, int flags) {
    if (Stop()) {
      if (Die) ::_exit(0);
      return -1;
    }
    return ::unlinkat(dirFd, path, flags);
  }
};

std::string JournalBeside(const std::filesystem::path& archive) {
  return archive.string() + ".import-journal";
}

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
  io.UnlinkAt = &TStopper::UnlinkAt;
  return io;
}

// The archive under the names that an import reaches it by: the import goes through Import, the next one
// through Next; Places are every place where a journal could be looked for.
struct TNames {
  std::filesystem::path Import;
  std::filesystem::path Next;
  std::vector<std::filesystem::path> Places;
};

enum class TNaming { Plain, ThroughSymbolicLink, SymbolicLinkNext, ThroughHardLink };

// Writes the old archive (into the same file each time) and returns its names.
TNames WriteArchive(const TTempDir& dir, TNaming naming) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "real");
  fs::create_directories(dir / "link");
  const fs::path real = dir.Write("real/ALL.DAT", OldArchive());
  const fs::path link = dir / "link/ALL.DAT";
  if (naming == TNaming::ThroughSymbolicLink || naming == TNaming::SymbolicLinkNext) {
    if (!fs::is_symlink(link)) fs::create_symlink("../real/ALL.DAT", link);
  } else if (naming == TNaming::ThroughHardLink && !fs::exists(link)) {
    fs::create_hard_link(real, link);
  }
  switch (naming) {
    case TNaming::Plain:
      return {real, real, {real}};
    case TNaming::ThroughSymbolicLink:
      return {link, real, {real, link}};
    case TNaming::SymbolicLinkNext:
      return {real, link, {real, link}};
    case TNaming::ThroughHardLink:
      return {link, real, {real, link}};
  }
  return {};
}

int CountCalls(const TTempDir& dir, TNaming naming = TNaming::Plain) {
  const TNames names = WriteArchive(dir, naming);
  TStopper::Calls = 0;
  TStopper::StopAt = 0;
  {
    const TSysIoOverride io(StoppingIo());
    RunImport(names.Import.string());
  }
  EXPECT_EQ(FileBytes(names.Next), NewArchive());
  for (const auto& place : names.Places) EXPECT_FALSE(std::filesystem::exists(JournalBeside(place)));
  return TStopper::Calls;
}

// Killed at any write, through any name of the archive, the next import through another name finds the
// journal: the journal belongs to the file.
class KilledImport : public ::testing::TestWithParam<TNaming> {};

TEST_P(KilledImport, LeavesTheArchiveWholeAfterTheNextImportThroughAnyName) {
  const TTempDir dir;
  const int calls = CountCalls(dir, GetParam());
  ASSERT_GE(calls, 6);  // journal write and two flushes, the archive's writes and flush, the removal
  std::set<std::string> outcomes;
  for (int stopAt = 1; stopAt <= calls; ++stopAt) {
    SCOPED_TRACE("killed at call " + std::to_string(stopAt));
    const TNames names = WriteArchive(dir, GetParam());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TStopper::Calls = 0;
      TStopper::StopAt = stopAt;
      TStopper::Die = true;
      const TSysIoOverride io(StoppingIo());
      try {
        RunImport(names.Import.string());
      } catch (...) {
      }
      ::_exit(1);  // never reached: the stop kills the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    { const TArchiveEditor next(names.Next.string(), "q:\\ALL.DAT"); }
    const std::vector<std::uint8_t> after = FileBytes(names.Next);
    EXPECT_TRUE(after == OldArchive() || after == NewArchive());
    for (const auto& place : names.Places) EXPECT_FALSE(std::filesystem::exists(JournalBeside(place)));
    outcomes.insert(after == OldArchive() ? "old" : "new");
    // A later import through either name finds nothing left to undo.
    {
      const TArchiveEditor again(names.Import.string(), "q:\\ALL.DAT");
      EXPECT_EQ(again.Recovery(), TRecovery::None);
    }
    EXPECT_EQ(FileBytes(names.Next), after);
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
}

std::string NamingName(const ::testing::TestParamInfo<TNaming>& info) {
  switch (info.param) {
    case TNaming::Plain:
      return "Plain";
    case TNaming::ThroughSymbolicLink:
      return "ThroughSymbolicLink";
    case TNaming::SymbolicLinkNext:
      return "SymbolicLinkNext";
    case TNaming::ThroughHardLink:
      return "ThroughHardLink";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Names, KilledImport,
                         ::testing::Values(TNaming::Plain, TNaming::ThroughSymbolicLink,
                                           TNaming::SymbolicLinkNext, TNaming::ThroughHardLink),
                         NamingName);

TEST(ArchiveJournal, AFailedWriteLeavesTheArchiveAsItWasOrWhole) {
  const TTempDir dir;
  const int calls = CountCalls(dir);
  for (int stopAt = 1; stopAt <= calls; ++stopAt) {
    SCOPED_TRACE("failed at call " + std::to_string(stopAt));
    const auto path = WriteArchive(dir, TNaming::Plain).Import;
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
        const std::string journal = JournalBeside(path);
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
    EXPECT_FALSE(std::filesystem::exists(JournalBeside(path)));
  }
}

std::vector<TByteChange> Changes() {
  const std::vector<std::uint8_t> old = OldArchive();
  const std::vector<std::uint8_t> now = NewArchive();
  std::vector<TByteChange> changes;
  for (const std::int64_t offset : {100, 1000, 4000}) {
    const std::size_t count = offset == 1000 ? 2500 : 40;
    changes.push_back({offset, std::vector<std::uint8_t>(old.begin() + offset, old.begin() + offset + count),
                       std::vector<std::uint8_t>(now.begin() + offset, now.begin() + offset + count)});
  }
  return changes;
}

// The archive as a kill in the middle of the import's writes leaves it: the first change written, the second
// in part.
std::vector<std::uint8_t> MixedArchive() {
  std::vector<std::uint8_t> bytes = OldArchive();
  const std::vector<std::uint8_t> now = NewArchive();
  std::copy(now.begin() + 100, now.begin() + 2000, bytes.begin() + 100);
  return bytes;
}

// The journal that the import of Changes() writes beside path, with the archive as it was.
void WriteTheJournal(const std::filesystem::path& path, const std::vector<TByteChange>& changes = Changes()) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    const TJournalPlace place(fd, path.string(), "q:\\ALL.DAT");
    WriteJournal(place, static_cast<std::int64_t>(std::filesystem::file_size(path)), changes);
  }
  ::close(fd);
}

std::vector<std::uint8_t> WholeJournal(const TTempDir& dir) {
  const auto path = dir.Write("ALL.DAT", OldArchive());
  WriteTheJournal(path);
  std::vector<std::uint8_t> bytes = FileBytes(JournalBeside(path));
  std::filesystem::remove(JournalBeside(path));
  return bytes;
}

TEST(ArchiveJournal, TheNextImportPutsBackAWholeJournalAndDropsOneCutWhileItWasWritten) {
  const TTempDir dir;
  const std::vector<std::uint8_t> whole = WholeJournal(dir);
  const std::string journal = JournalBeside(dir / "ALL.DAT");
  // Killed while the archive was written, or before its first write, or after its last.
  for (const std::vector<std::uint8_t>& archive : {MixedArchive(), OldArchive(), NewArchive()}) {
    const auto path = dir.Write("ALL.DAT", archive);
    dir.Write("ALL.DAT.import-journal", whole);
    {
      const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
      EXPECT_EQ(next.Recovery(), TRecovery::Undone);
      EXPECT_EQ(next.RecoveredJournal(), journal);
    }
    EXPECT_EQ(FileBytes(path), OldArchive());
    EXPECT_FALSE(std::filesystem::exists(journal));
  }

  // Cut anywhere while it was written, the archive not yet touched: dropped.
  for (const std::size_t length : {std::size_t{0}, std::size_t{7}, std::size_t{31}, std::size_t{32},
                                   std::size_t{40}, std::size_t{200}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(length);
    const auto path = dir.Write("ALL.DAT", OldArchive());
    dir.Write("ALL.DAT.import-journal", std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
    {
      const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
      EXPECT_EQ(next.Recovery(), TRecovery::Discarded);
    }
    EXPECT_EQ(FileBytes(path), OldArchive());
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

ssize_t FullDisk(int, const void*, std::size_t, off_t) {
  errno = ENOSPC;
  return -1;
}

// Old bytes that can't be put back leave the journal for the next import, which puts them back.
TEST(ArchiveJournal, AJournalThatCantBePutBackStaysForTheNextImport) {
  const TTempDir dir;
  const std::vector<std::uint8_t> whole = WholeJournal(dir);
  const auto path = dir.Write("ALL.DAT", MixedArchive());
  const std::string journal = JournalBeside(path);
  dir.Write("ALL.DAT.import-journal", whole);
  {
    TSysIo io = SysIo();
    io.Pwrite = &FullDisk;
    const TSysIoOverride full(io);
    try {
      const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
      ADD_FAILURE() << "opened";
    } catch (const EFailure& failure) {
      EXPECT_EQ(failure.what(),
                "q:\\ALL.DAT could not be written (I/O ｴﾗｰ (28)) while the interrupted import in " + journal +
                    " was undone; the journal stays for the next import");
    }
  }
  EXPECT_EQ(FileBytes(journal), whole);
  {
    const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
    EXPECT_EQ(next.Recovery(), TRecovery::Undone);
  }
  EXPECT_EQ(FileBytes(path), OldArchive());
}

// A journal whose number at byte `at` (8 bytes, little-endian) is replaced by value.
std::vector<std::uint8_t> WithNumber(std::vector<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

struct TUntrustedCase {
  const char* Name;
  std::vector<std::uint8_t> Archive;
  // Puts the journal in place beside path (whole: the journal the import wrote).
  std::function<void(const std::filesystem::path& path, const std::vector<std::uint8_t>& whole)> Setup;
  const char* Reason;
};

std::vector<TUntrustedCase> UntrustedCases() {
  namespace fs = std::filesystem;
  const auto write = [](std::vector<std::uint8_t> (*change)(std::vector<std::uint8_t>)) {
    return [change](const fs::path& path, const std::vector<std::uint8_t>& whole) {
      std::ofstream out(JournalBeside(path), std::ios::binary);
      const std::vector<std::uint8_t> bytes = change(whole);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
  };
  const auto forged = [](std::int64_t position, std::size_t length) {
    return [position, length](const fs::path& path, const std::vector<std::uint8_t>&) {
      WriteTheJournal(
          path, {{position, std::vector<std::uint8_t>(length, 1), std::vector<std::uint8_t>(length, 2)}});
    };
  };
  return {
      {"AByteFlipped", MixedArchive(), write([](std::vector<std::uint8_t> b) {
         b[b.size() / 2] ^= 0x10;
         return b;
       }),
       "is damaged (its checksum does not match)"},
      {"CutByOneByte", MixedArchive(), write([](std::vector<std::uint8_t> b) {
         b.pop_back();
         return b;
       }),
       "is cut short, and q:\\ALL.DAT no longer holds the old bytes that it keeps"},
      {"RandomBytes", MixedArchive(), write([](std::vector<std::uint8_t> b) {
         std::uint32_t x = 12345;
         for (std::uint8_t& byte : b) byte = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
         return b;
       }),
       "is damaged (it does not begin as an import journal)"},
      {"LongerThanItsHeaderSays", MixedArchive(), write([](std::vector<std::uint8_t> b) {
         b.push_back(0);
         return b;
       }),
       "is larger than its header says"},
      {"HeaderLengthBeyondWhatTheArchiveAllows", MixedArchive(),
       [](const fs::path& path, const std::vector<std::uint8_t>& whole) {
         // 20 GB, sparse: refused before it is read.
         const std::uint64_t huge = std::uint64_t{20} << 30;
         const std::vector<std::uint8_t> head = WithNumber(whole, 8, huge);
         std::ofstream(JournalBeside(path), std::ios::binary)
             .write(reinterpret_cast<const char*>(head.data()), 32);
         fs::resize_file(JournalBeside(path), huge);
       },
       "is damaged (its header does not fit q:\\ALL.DAT)"},
      {"ARangePastTheEnd", OldArchive(), forged(std::int64_t{10} << 30, 16),
       "names bytes past the end of q:\\ALL.DAT"},
      {"ARangeAt2To63", OldArchive(), forged(std::int64_t{0x7FFFFFFFFFFFFFF0}, 8),
       "names bytes past the end of q:\\ALL.DAT"},
      {"ARangeAcrossTheEnd", OldArchive(), forged(4990, 20), "names bytes past the end of q:\\ALL.DAT"},
      {"RangesOutOfOrder", MixedArchive(),
       [](const fs::path& path, const std::vector<std::uint8_t>&) {
         std::vector<TByteChange> changes = Changes();
         std::swap(changes[0], changes[2]);
         WriteTheJournal(path, changes);
       },
       "is damaged (its ranges are out of order)"},
      {"AnotherArchivesSize", std::vector<std::uint8_t>(10, 0),
       write([](std::vector<std::uint8_t> b) { return b; }),
       "belongs to an archive of 5000 bytes, not to q:\\ALL.DAT (10 bytes)"},
      {"AnArchiveChangedSince",
       [] {
         std::vector<std::uint8_t> bytes = MixedArchive();
         bytes[1200] = static_cast<std::uint8_t>(OldArchive()[1200] ^ NewArchive()[1200] ^ 0xFF);
         return bytes;
       }(),
       write([](std::vector<std::uint8_t> b) { return b; }),
       "does not match q:\\ALL.DAT, which has changed since that import"},
      {"Fifo", MixedArchive(),
       [](const fs::path& path, const std::vector<std::uint8_t>&) {
         ASSERT_EQ(::mkfifo(JournalBeside(path).c_str(), 0600), 0);
       },
       "is not a regular file"},
      {"Folder", MixedArchive(),
       [](const fs::path& path, const std::vector<std::uint8_t>&) {
         fs::create_directory(JournalBeside(path));
       },
       "is not a regular file"},
      {"SymbolicLinkToAWholeJournal", MixedArchive(),
       [](const fs::path& path, const std::vector<std::uint8_t>& whole) {
         std::ofstream(path.string() + ".elsewhere", std::ios::binary)
             .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
         fs::create_symlink(path.filename().string() + ".elsewhere", JournalBeside(path));
       },
       "is not a regular file"},
  };
}

class UntrustedJournal : public ::testing::TestWithParam<TUntrustedCase> {};

// Only a whole journal whose ranges the archive holds old or new is replayed, and only one cut while it was
// written is dropped; any other is kept aside, and the import stops with the journal's name.
TEST_P(UntrustedJournal, IsKeptAsideAndStopsTheImportWithTheArchiveAsItIs) {
  const TTempDir dir;
  const std::vector<std::uint8_t> whole = WholeJournal(dir);
  const TUntrustedCase& c = GetParam();
  const auto path = dir.Write("ALL.DAT", c.Archive);
  c.Setup(path, whole);
  const std::string journal = JournalBeside(path);
  const std::string expected = "the import journal " + journal + " " + c.Reason +
                               ", so q:\\ALL.DAT may hold a half-done import; import stopped and kept the "
                               "journal as " +
                               journal + ".damaged";
  try {
    const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
    ADD_FAILURE() << "opened";
  } catch (const EJournalRefused& failure) {
    EXPECT_EQ(failure.what(), expected);
  }
  EXPECT_EQ(FileBytes(path), c.Archive);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(journal)));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(journal + ".damaged")));
  // With the journal aside, the next import goes on; the archive is as the user now finds it.
  const TArchiveEditor after(path.string(), "q:\\ALL.DAT");
  EXPECT_EQ(after.Recovery(), TRecovery::None);
}

INSTANTIATE_TEST_SUITE_P(Journals, UntrustedJournal, ::testing::ValuesIn(UntrustedCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ArchiveJournal, AJournalKeptAsideTakesANameThatNoFileHas) {
  const TTempDir dir;
  const auto path = dir.Write("ALL.DAT", MixedArchive());
  const std::string journal = JournalBeside(path);
  dir.Write("ALL.DAT.import-journal.damaged", std::string("earlier"));
  dir.Write("ALL.DAT.import-journal", std::string("garbage"));
  try {
    const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
    ADD_FAILURE() << "opened";
  } catch (const EJournalRefused& failure) {
    EXPECT_EQ(failure.what(),
              "the import journal " + journal +
                  " is damaged (it does not begin as an import journal), so q:\\ALL.DAT may hold a "
                  "half-done import; import stopped and kept the journal as " +
                  journal + ".damaged-2");
  }
  EXPECT_EQ(testing::ReadFileBytes(journal + ".damaged"), "earlier");
  EXPECT_EQ(testing::ReadFileBytes(journal + ".damaged-2"), "garbage");
}

// Whether fd or path is the journal's: the faults below meet the journal alone, never the archive.
bool IsJournal(const std::string& path) {
  const std::string suffix = ".import-journal";
  return path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool IsJournalFd(int fd) {
  char target[4096];
  const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return length > 0 && IsJournal(std::string(target, static_cast<std::size_t>(length)));
}
int gJournalError = 0;
int JournalOpenFails(int dirFd, const char* path, int flags, mode_t mode) {
  if (!IsJournal(path)) return SysOpenAt(dirFd, path, flags, mode);
  errno = gJournalError;
  return -1;
}
ssize_t JournalReadFails(int fd, void* buffer, std::size_t count, off_t position) {
  if (!IsJournalFd(fd)) return ::pread(fd, buffer, count, position);
  errno = gJournalError;
  return -1;
}

// A journal left behind that the system won't open or read is kept aside, with the system's reason, and the
// import stops with the archive as it is; the next import, with the journal aside, goes on.
// A journal that can't be opened or read now may still be whole: it stays where it lies, and the next
// import that can read it undoes the half-done one.
TEST(ArchiveJournal, AJournalThatCantBeOpenedOrReadStaysForTheNextImport) {
  const struct {
    const char* Name;
    int Error;
    void (*Inject)(TSysIo&);
    const char* Reason;
  } cases[] = {
      {"open refused", EACCES, [](TSysIo& t) { t.OpenAt = &JournalOpenFails; },
       "could not be opened (ﾌｧｲﾙへのｱｸｾｽが拒否されました)"},
      {"open out of descriptors", EMFILE, [](TSysIo& t) { t.OpenAt = &JournalOpenFails; },
       "could not be opened (ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます)"},
      {"read of a failing medium", EIO, [](TSysIo& t) { t.Pread = &JournalReadFails; },
       "could not be read (I/O ｴﾗｰ (5))"},
  };
  const TTempDir dir;
  const std::vector<std::uint8_t> whole = WholeJournal(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto path = dir.Write("ALL.DAT", MixedArchive());
    dir.Write("ALL.DAT.import-journal", whole);
    const std::string journal = JournalBeside(path);
    gJournalError = c.Error;
    {
      TSysIo io = SysIo();
      c.Inject(io);
      const TSysIoOverride failing(io);
      try {
        const TArchiveEditor next(path.string(), "q:\\ALL.DAT");
        ADD_FAILURE() << "opened";
      } catch (const EJournalRefused& failure) {
        EXPECT_EQ(failure.what(), "the import journal " + journal + " " + c.Reason +
                                      ", so q:\\ALL.DAT may hold a half-done import; import stopped and left "
                                      "the journal where it is, to be undone once it can be read");
      }
    }
    EXPECT_EQ(FileBytes(path), MixedArchive());
    EXPECT_EQ(FileBytes(journal), whole);
    EXPECT_FALSE(std::filesystem::exists(journal + ".damaged"));
    const TArchiveEditor after(path.string(), "q:\\ALL.DAT");
    EXPECT_EQ(after.Recovery(), TRecovery::Undone);
    EXPECT_EQ(FileBytes(path), OldArchive());
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

// Readers share the archive with each other and with a dry run; an import holds it alone, and a reader that
// meets it is told why on a line of its own.
TEST(ArchiveJournal, ImportHoldsTheArchiveAloneAndReadersShareIt) {
  const TTempDir dir;
  const std::string path = dir.Write("ALL.DAT", OldArchive()).string();
  {
    const TReadStream viewer(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
    const TReadStream export_(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
    EXPECT_NO_THROW(TArchiveEditor(path, "q:\\ALL.DAT", {/*DryRun=*/true}));
    try {
      const TArchiveEditor editor(path, "q:\\ALL.DAT");
      ADD_FAILURE() << "opened while readers hold it";
    } catch (const EArchiveBusyError& failure) {
      EXPECT_STREQ(failure.what(),
                   "q:\\ALL.DAT is in use (by the viewer or another command); import needs it alone");
    }
  }
  const TArchiveEditor editor(path, "q:\\ALL.DAT");
  try {
    const TReadStream viewer(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
    ADD_FAILURE() << "a reader opened the archive during an import";
  } catch (const EFileOpenError& failure) {
    EXPECT_STREQ(failure.what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
    EXPECT_EQ(failure.Reason(), "in use by another program, such as an import");
  }
  EXPECT_THROW(TArchiveEditor(path, "q:\\ALL.DAT", {/*DryRun=*/true}), EArchiveBusyError);
}

int gFlockError = 0;
int FailingFlock(int, int) {
  errno = gFlockError;
  return -1;
}

// Where the file system can't lock, readers and a dry run go on without the lock, but an import writes only
// on the user's word (--no-lock); a lock held by another is never taken for that.
TEST(ArchiveJournal, FileSystemThatCannotLockIsWrittenOnlyWithoutLockGiven) {
  const TTempDir dir;
  const std::string path = dir.Write("ALL.DAT", OldArchive()).string();
  const struct {
    int Error;
    bool CanLock;
  } cases[] = {{ENOLCK, false}, {EBADF, false}, {EOPNOTSUPP, false}, {EWOULDBLOCK, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    gFlockError = c.Error;
    TSysIo io = SysIo();
    io.Flock = &FailingFlock;
    const TSysIoOverride failing(io);
    if (c.CanLock) {
      EXPECT_THROW(TArchiveEditor(path, "q:\\ALL.DAT"), EArchiveBusyError);
      EXPECT_THROW(TArchiveEditor(path, "q:\\ALL.DAT", {false, /*WithoutLock=*/true}), EArchiveBusyError);
      EXPECT_THROW(TArchiveEditor(path, "q:\\ALL.DAT", {/*DryRun=*/true}), EArchiveBusyError);
      continue;
    }
    try {
      const TArchiveEditor editor(path, "q:\\ALL.DAT");
      ADD_FAILURE() << "opened without the lock";
    } catch (const EArchiveCannotLockError& failure) {
      EXPECT_STREQ(failure.what(),
                   "q:\\ALL.DAT can't be locked (its file system has no locks), so import can't keep other "
                   "programs out while it writes; give --no-lock if no other program uses it");
    }
    EXPECT_NO_THROW(TArchiveEditor(path, "q:\\ALL.DAT", {/*DryRun=*/true}));
    EXPECT_NO_THROW(TReadStream(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead}));
    dir.Write("ALL.DAT", OldArchive());
    {
      TArchiveEditor editor(path, "q:\\ALL.DAT", {false, /*WithoutLock=*/true});
      PlanChanges(editor);
      editor.Apply();
    }
    EXPECT_EQ(FileBytes(path), NewArchive());
  }
}

int FailingSetXattr(int, const char*, const void*, std::size_t, int) {
  errno = ENOTSUP;
  return -1;
}

// An archive with several names needs its mark; where the file system can't hold one, nothing is written.
// With one name the journal beside it is found from any link, and no mark is needed.
TEST(ArchiveJournal, AnArchiveWithSeveralNamesIsWrittenOnlyWithTheMarkThatNamesItsJournal) {
  const TTempDir dir;
  const auto path = dir.Write("ALL.DAT", OldArchive());
  TSysIo io = SysIo();
  io.FSetXattr = &FailingSetXattr;
  {
    const TSysIoOverride failing(io);
    RunImport(path.string());
  }
  EXPECT_EQ(FileBytes(path), NewArchive());

  dir.Write("ALL.DAT", OldArchive());
  std::filesystem::create_hard_link(path, dir / "OTHER.DAT");
  try {
    const TSysIoOverride failing(io);
    RunImport(path.string());
    ADD_FAILURE() << "written without the mark";
  } catch (const EFailure& failure) {
    EXPECT_STREQ(
        failure.what(),
        "q:\\ALL.DAT has 2 names (hard links), and its file system can't mark it with the place of its "
        "import journal, which an import through another name must find; nothing was written");
  }
  EXPECT_EQ(FileBytes(path), OldArchive());
  EXPECT_FALSE(std::filesystem::exists(JournalBeside(path)));
}

}  // namespace
}  // namespace quillmar
