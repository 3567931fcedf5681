// TReadStream: reading what is there from absolute 64-bit positions, retrying interrupted and short reads,
// failing on errors of the medium, and opening only an existing file that no one else holds.
#include "platform/read_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/failures.h"
#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using testing::TTempDir;

std::size_t* Counter() {
  static std::size_t count = 0;
  return &count;
}

std::string ReadText(TReadStream& stream, std::size_t count) {
  std::string text(count, '\0');
  text.resize(stream.Read(text.data(), count));
  return text;
}

TEST(TReadStream, DeliversWhatIsThereFromAbsolutePositions) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string("0123456789"));
  TReadStream stream(path.string(), "q:\\ALL.DAT");
  stream.Seek(3);
  EXPECT_EQ(ReadText(stream, 4), "3456");
  EXPECT_EQ(ReadText(stream, 10), "789");  // up to the end, and on from there
  EXPECT_EQ(ReadText(stream, 10), "");
  stream.Seek(1000);  // past the end is allowed and delivers nothing
  EXPECT_EQ(ReadText(stream, 1), "");
  stream.Seek(0);
  EXPECT_EQ(ReadText(stream, 2), "01");
}

TEST(TReadStream, PositionsBeyondFourGibibytes) {
  TTempDir dir;
  const auto path = dir / "ALL.DAT";
  const std::int64_t far = (std::int64_t{1} << 32) + 5;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "AB", 2, far), 2);  // a sparse file: nothing is stored before it
    ::close(fd);
  }
  TReadStream stream(path.string(), "q:\\ALL.DAT");
  stream.Seek(far);
  EXPECT_EQ(ReadText(stream, 3), "AB");
  stream.Seek(far - (std::int64_t{1} << 32));
  EXPECT_EQ(ReadText(stream, 2), std::string(2, '\0'));
}

// Read calls of the file layer, scripted per call: -1 with an errno, or at most so many bytes.
struct TScriptedRead {
  int Errno = 0;
  std::size_t Limit = 0;
};
std::vector<TScriptedRead> script;
std::size_t calls = 0;

ssize_t ScriptedRead(int fd, void* buffer, std::size_t count) {
  const TScriptedRead step = calls < script.size() ? script[calls] : TScriptedRead{0, count};
  ++calls;
  if (step.Errno != 0) {
    errno = step.Errno;
    return -1;
  }
  return ::read(fd, buffer, std::min(count, step.Limit));
}

TEST(TReadStream, RetriesInterruptedAndShortReadsUntilTheCountOrTheEnd) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string("abcdefghijklmnop"));
  TReadStream stream(path.string(), "q:\\ALL.DAT");
  script = {{EINTR, 0}, {0, 3}, {EINTR, 0}, {0, 1}, {0, 100}};
  calls = 0;
  TSysIoOverride io({&ScriptedRead, SysIo().Write});
  EXPECT_EQ(ReadText(stream, 10), "abcdefghij");
  EXPECT_EQ(calls, 5u);
  EXPECT_EQ(ReadText(stream, 10), "klmnop");
}

TEST(TReadStream, AnErrorOfTheMediumPartWayFails) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string(64, 'x'));
  TReadStream stream(path.string(), "q:\\ALL.DAT");
  script = {{0, 4}, {EIO, 0}};
  calls = 0;
  TSysIoOverride io({&ScriptedRead, SysIo().Write});
  char buffer[16];
  try {
    stream.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& failure) {
    EXPECT_STREQ(failure.what(), "I/O ｴﾗｰ (5)");
    EXPECT_EQ(failure.ErrorCode(), 5);
  }
}

struct TOpenFailureCase {
  const char* Name;
  // Returns the path to open, given a folder with a file "ALL.DAT"; may keep a holder of that file.
  std::function<std::string(const TTempDir&, std::shared_ptr<void>& holder)> Setup;
  const char* Reason = "";  // the second line of the message, for what is no file to read
};

class OpenFailure : public ::testing::TestWithParam<TOpenFailureCase> {};

TEST_P(OpenFailure, FailsWithTheOpenMessageAndCreatesNothing) {
  TTempDir dir;
  dir.Write("ALL.DAT", std::string("data"));
  std::shared_ptr<void> holder;
  const std::string path = GetParam().Setup(dir, holder);
  const bool existed = std::filesystem::exists(path);
  try {
    TReadStream stream(path, "q:\\ALL.DAT");
    ADD_FAILURE() << "opened";
  } catch (const EFileOpenError& failure) {
    const std::string reason = GetParam().Reason;
    EXPECT_EQ(std::string(failure.what()), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
    EXPECT_EQ(failure.Reason(), reason);
  }
  EXPECT_EQ(std::filesystem::exists(path), existed);
}

std::shared_ptr<void> LockedDescriptor(const std::string& path) {
  auto fd = std::shared_ptr<int>(new int(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), [](int* p) {
    ::close(*p);
    delete p;
  });
  EXPECT_EQ(::flock(*fd, LOCK_EX | LOCK_NB), 0);
  return fd;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OpenFailure,
    ::testing::Values(
        TOpenFailureCase{"Missing", [](const TTempDir& d, auto&) { return (d / "OTHER.DAT").string(); }},
        TOpenFailureCase{"MissingFolder",
                         [](const TTempDir& d, auto&) { return (d / "no" / "ALL.DAT").string(); }},
        TOpenFailureCase{"Folder", [](const TTempDir& d, auto&) { return d.Path().string(); }},
        TOpenFailureCase{"LockedByAnother",
                         [](const TTempDir& d, std::shared_ptr<void>& holder) {
                           holder = LockedDescriptor((d / "ALL.DAT").string());
                           return (d / "ALL.DAT").string();
                         },
                         kHeldByAnotherReason},
        TOpenFailureCase{"HeldByAnotherStream",
                         [](const TTempDir& d, std::shared_ptr<void>& holder) {
                           holder = std::make_shared<TReadStream>((d / "ALL.DAT").string(), "first");
                           return (d / "ALL.DAT").string();
                         },
                         kHeldByAnotherReason},
        TOpenFailureCase{"SharedByOtherReaders",
                         [](const TTempDir& d, std::shared_ptr<void>& holder) {
                           holder = std::make_shared<TReadStream>((d / "ALL.DAT").string(), "first",
                                                                  ArchiveAccess{ArchiveSharing::SharedRead});
                           return (d / "ALL.DAT").string();
                         },
                         kHeldByAnotherReason},
        TOpenFailureCase{"Fifo",
                         [](const TTempDir& d, auto&) {
                           const auto path = (d / "FIFO.DAT").string();
                           EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                           return path;
                         },
                         "it is a FIFO, not a file"},
        // A device that delivers bytes without end would fill the disk of an extract.
        TOpenFailureCase{"CharacterDevice", [](const TTempDir&, auto&) { return std::string("/dev/zero"); },
                         "it is a character device, not a file"},
        TOpenFailureCase{"Socket",
                         [](const TTempDir& d, std::shared_ptr<void>& holder) {
                           const auto path = (d / "SOCKET.DAT").string();
                           const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                           sockaddr_un address{};
                           address.sun_family = AF_UNIX;
                           std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
                           EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                           holder = std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
                           return path;
                         },
                         "it is a socket, not a file"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TReadStream, SharedReadersReadTogetherButNotBesideAnExclusiveOne) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string("data")).string();
  {
    TReadStream first(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
    TReadStream second(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
    EXPECT_EQ(ReadText(first, 4), "data");
    EXPECT_EQ(ReadText(second, 4), "data");
  }
  TReadStream exclusive(path, "q:\\ALL.DAT");
  EXPECT_THROW(TReadStream(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead}), EFileOpenError);
}

// A file system that can't lock (NFS refuses an exclusive lock on a file opened read-only) leaves the file
// readable without the lock; a lock held by another fails the open as before.
int gFlockError = 0;
int FailingFlock(int, int) {
  errno = gFlockError;
  return -1;
}

TEST(TReadStream, FileSystemThatCannotLockIsReadWithoutTheLock) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string("data")).string();
  const struct {
    int Error;
    bool Opens;
  } cases[] = {{ENOLCK, true}, {EBADF, true}, {EOPNOTSUPP, true}, {EWOULDBLOCK, false}, {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.Error));
    gFlockError = c.Error;
    TSysIo table;
    table.Flock = &FailingFlock;
    const TSysIoOverride override(table);
    for (const ArchiveSharing sharing : {ArchiveSharing::Exclusive, ArchiveSharing::SharedRead}) {
      if (c.Opens) {
        TReadStream stream(path, "q:\\ALL.DAT", {sharing});
        EXPECT_EQ(ReadText(stream, 4), "data");
      } else {
        try {
          TReadStream stream(path, "q:\\ALL.DAT", {sharing});
          ADD_FAILURE() << "opened";
        } catch (const EFileOpenError& failure) {
          EXPECT_STREQ(failure.what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
        }
      }
    }
  }
}

// Read ahead, a stream delivers the same bytes as one that reads each request from the file, across block
// edges, backwards and past the end, in a few system calls.
TEST(TReadStream, ReadingAheadDeliversTheSameBytesInFewerCalls) {
  TTempDir dir;
  std::string bytes(200 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const auto path = dir.Write("ALL.DAT", bytes).string();
  struct TStep {
    std::int64_t Position;  // -1: go on from where the last read ended
    std::size_t Count;
  };
  std::vector<TStep> steps = {{4, 1}, {6, 1}, {8, 1}, {-1, 1}, {3000, 96}, {16, 128}};
  for (int r = 1; r < 700; ++r) steps.push_back({-1, 128});  // rows across two block edges
  steps.insert(steps.end(), {{65530, 20}, {1, 40000}, {204850, 100}, {204900, 10}, {1 << 30, 8}, {0, 1}});

  std::size_t systemReads = 0;
  const auto countingRead = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    ++*Counter();
    return ::read(fd, buffer, count);
  };
  *Counter() = 0;
  TSysIoOverride io({+countingRead, SysIo().Write});
  TReadStream exact(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
  TReadStream ahead(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead, /*ReadAhead=*/true});
  for (const TStep& step : steps) {
    if (step.Position >= 0) {
      exact.Seek(step.Position);
      ahead.Seek(step.Position);
    }
    const std::size_t before = *Counter();
    const std::string expected = ReadText(exact, step.Count);
    systemReads -= *Counter() - before;  // the exact stream's own calls don't count
    ASSERT_EQ(ReadText(ahead, step.Count), expected) << step.Position << " " << step.Count;
  }
  systemReads += *Counter();
  EXPECT_LE(systemReads, 12u);
}

// A damaged part of the medium that lies beyond the bytes asked for fails nothing; one inside them fails
// as it does without reading ahead.
TEST(TReadStream, ReadingAheadFailsOnlyForDamageInsideTheBytesAskedFor) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string(100000, 'x')).string();
  const auto damagedFrom50000 = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at + static_cast<off_t>(count) > 50000) {
      errno = EIO;
      return -1;
    }
    return ::read(fd, buffer, count);
  };
  TSysIoOverride io({+damagedFrom50000, SysIo().Write});
  TReadStream stream(path, "q:\\ALL.DAT", {ArchiveSharing::Exclusive, /*ReadAhead=*/true});
  stream.Seek(40000);
  EXPECT_EQ(ReadText(stream, 128), std::string(128, 'x'));
  EXPECT_EQ(ReadText(stream, 128), std::string(128, 'x'));
  stream.Seek(49990);
  try {
    ReadText(stream, 20);
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& failure) {
    EXPECT_STREQ(failure.what(), "I/O ｴﾗｰ (5)");
  }
}

// Readers of the one open that a command holds read at positions of their own, on several threads at once,
// and leave the holder's own place where it was; an error of the medium fails the read as the holder's would.
TEST(TReadStream, ReadersOfAHeldOpenReadAtTheirOwnPositionsOnThreadsOfTheirOwn) {
  TTempDir dir;
  std::string bytes(300 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const auto path = dir.Write("ALL.DAT", bytes).string();
  TReadStream held(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
  held.Seek(10);
  EXPECT_EQ(ReadText(held, 5), bytes.substr(10, 5));

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      bool cut = false;
      TReadStream reader(held, {ArchiveSharing::SharedRead, /*ReadAhead=*/t % 2 == 1, &cut});
      for (int step = 0; step < 2000; ++step) {
        const std::size_t at =
            (static_cast<std::size_t>(step) * 7919 + static_cast<std::size_t>(t) * 104729) %
            (bytes.size() + 100);
        const std::size_t count = 1 + static_cast<std::size_t>(step % 5) * 300;
        reader.Seek(static_cast<std::int64_t>(at));
        const std::string expected = at < bytes.size() ? bytes.substr(at, count) : std::string();
        if (ReadText(reader, count) != expected || cut != (expected.size() < count)) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ReadText(held, 5), bytes.substr(15, 5));
  EXPECT_EQ(TReadStream(held, {}).Identity(), held.Identity());

  TSysIo damaged = SysIo();
  damaged.Pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  TSysIoOverride io(damaged);
  TReadStream reader(held, {});
  try {
    ReadText(reader, 20);
    ADD_FAILURE() << "no failure";
  } catch (const EInOutError& failure) {
    EXPECT_STREQ(failure.what(), "I/O ｴﾗｰ (5)");
  }
}

TEST(TReadStream, ClosingReleasesTheFileForTheNextOpen) {
  TTempDir dir;
  const auto path = dir.Write("ALL.DAT", std::string("data")).string();
  for (int i = 0; i < 3; ++i) {
    TReadStream stream(path, "q:\\ALL.DAT");
    EXPECT_EQ(ReadText(stream, 4), "data");
  }
}

// A command holds the archive for its whole run and opens it again for each entry: an open that meets
// another file under the name fails instead of mixing two archives, and an open that another program's
// lock keeps out says so apart from the message.
TEST(TReadStream, OpensOnlyTheFileHeldAndTellsWhenAnotherProgramHoldsIt) {
  TTempDir dir;
  const std::string path = dir.Write("ALL.DAT", std::string("first")).string();
  const TReadStream held(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
  const TFileIdentity identity = held.Identity();
  ArchiveAccess same{ArchiveSharing::SharedRead};
  same.SameFileAs = &identity;
  {
    TReadStream again(path, "q:\\ALL.DAT", same);
    EXPECT_EQ(ReadText(again, 5), "first");
  }
  const std::string replacement = dir.Write("NEW.DAT", std::string("other")).string();
  std::filesystem::rename(replacement, path);
  try {
    const TReadStream other(path, "q:\\ALL.DAT", same);
    ADD_FAILURE() << "opened another file";
  } catch (const EFileOpenError& failure) {
    EXPECT_STREQ(failure.what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
    EXPECT_EQ(failure.Reason(), "");
  }

  const int import = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(import, LOCK_EX | LOCK_NB), 0);
  try {
    const TReadStream reader(path, "q:\\ALL.DAT", {ArchiveSharing::SharedRead});
    ADD_FAILURE() << "opened beside an import";
  } catch (const EFileOpenError& failure) {
    EXPECT_STREQ(failure.what(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません");
    EXPECT_EQ(failure.Reason(), "in use by another program, such as an import");
  }
  ::close(import);
}

}  // namespace
}  // namespace quillmar
