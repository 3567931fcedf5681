#include "import/archive_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'J', 'O', 'U', 'R', 'N', '1'};

std::uint64_t Checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

void PutNumber(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool GetNumber(const std::vector<std::uint8_t>& bytes, std::size_t& at, std::uint64_t& value) {
  if (at > bytes.size() || bytes.size() - at < 8) return false;
  value = 0;
  for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  at += 8;
  return true;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t position) {
  while (count > 0) {
    const ssize_t done = SysIo().Pwrite(fd, bytes, count, static_cast<off_t>(position));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) throw EInOutError::FromErrno(done < 0 ? errno : ENOSPC);
    bytes += done;
    count -= static_cast<std::size_t>(done);
    position += done;
  }
}

void Flush(int fd) {
  if (SysIo().Fsync(fd) != 0) throw EInOutError::FromErrno(errno);
}

// A new entry in a folder lasts a crash only once the folder itself is flushed.
void FlushFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EInOutError::FromErrno(errno);
  const int result = SysIo().Fsync(fd);
  const int error = errno;
  ::close(fd);
  if (result != 0) throw EInOutError::FromErrno(error);
}

class TFd {
 public:
  explicit TFd(int fd) : Fd_(fd) {}
  ~TFd() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

}  // namespace

std::string JournalPathFor(const std::string& archiveRealPath) {
  return archiveRealPath + ".import-journal";
}

void WriteJournal(const std::string& journalPath, std::int64_t archiveSize,
                  const std::vector<TByteChange>& changes) {
  std::vector<std::uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
  PutNumber(bytes, static_cast<std::uint64_t>(archiveSize));
  PutNumber(bytes, changes.size());
  for (const TByteChange& change : changes) {
    PutNumber(bytes, static_cast<std::uint64_t>(change.Position));
    PutNumber(bytes, change.Old.size());
    bytes.insert(bytes.end(), change.Old.begin(), change.Old.end());
  }
  PutNumber(bytes, Checksum(bytes));

  const TFd fd(::open(journalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.Get() < 0) throw EInOutError::FromErrno(errno);
  try {
    WriteAll(fd.Get(), bytes.data(), bytes.size(), 0);
    Flush(fd.Get());
    FlushFolderOf(journalPath);
  } catch (const EInOutError&) {
    ::unlink(journalPath.c_str());
    throw;
  }
}

void WriteChanges(int archiveFd, const std::vector<TByteChange>& changes, bool writeOld) {
  for (const TByteChange& change : changes) {
    const std::vector<std::uint8_t>& bytes = writeOld ? change.Old : change.New;
    WriteAll(archiveFd, bytes.data(), bytes.size(), change.Position);
  }
  Flush(archiveFd);
}

void RemoveJournal(const std::string& journalPath) {
  if (SysIo().Unlink(journalPath.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno);
  FlushFolderOf(journalPath);
}

bool RecoverInterruptedImport(int archiveFd, const std::string& archiveRealPath,
                              const std::string& archiveText) {
  const std::string journalPath = JournalPathFor(archiveRealPath);
  std::vector<std::uint8_t> bytes;
  {
    const TFd fd(::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Get() < 0) {
      if (errno == ENOENT) return false;
      throw EInOutError::FromErrno(errno);
    }
    std::uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EInOutError::FromErrno(errno);
      if (got == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
  }
  // A journal that is not whole was cut short while it was written, before the archive was touched.
  std::vector<TByteChange> changes;
  std::size_t at = sizeof kMagic;
  std::uint64_t archiveSize = 0;
  std::uint64_t count = 0;
  bool whole = bytes.size() >= sizeof kMagic + 8 && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 &&
               GetNumber(bytes, at, archiveSize) && GetNumber(bytes, at, count);
  for (std::uint64_t i = 0; whole && i < count; ++i) {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    whole = GetNumber(bytes, at, position) && GetNumber(bytes, at, length) && bytes.size() - at >= length;
    if (!whole) break;
    TByteChange change;
    change.Position = static_cast<std::int64_t>(position);
    change.Old.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    changes.push_back(std::move(change));
  }
  if (whole) {
    const std::vector<std::uint8_t> body(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    std::uint64_t sum = 0;
    whole = GetNumber(bytes, at, sum) && at == bytes.size() && sum == Checksum(body);
  }
  if (whole) {
    struct stat info;
    if (::fstat(archiveFd, &info) != 0) throw EInOutError::FromErrno(errno);
    if (static_cast<std::uint64_t>(info.st_size) != archiveSize) {
      throw EFailure("the journal " + journalPath + " of an interrupted import does not belong to " +
                     archiveText + " (an archive of " + std::to_string(archiveSize) +
                     " bytes); move it away to go on");
    }
    WriteChanges(archiveFd, changes, /*writeOld=*/true);
  }
  RemoveJournal(journalPath);
  return true;
}

}  // namespace quillmar
