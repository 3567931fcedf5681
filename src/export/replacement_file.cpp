#include "export/replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>

#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;
// The temporary name carries the target's name for whoever finds one left by a crash, cut so that the
// whole name stays within the 255 bytes that a folder entry may have.
constexpr std::size_t kMaxNameInTemporary = 200;

// The file that writing to path would reach: path with every symbolic link at its end followed, so a link
// is kept and the file it names is replaced. A path that doesn't lead to an entry comes back as it is;
// creating the temporary file or opening the target then reports why.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
    for (;;) {
      const ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
      if (length < 0) return current;
      if (static_cast<std::size_t>(length) < link.size()) {
        link.resize(static_cast<std::size_t>(length));
        break;
      }
      link.resize(link.size() * 2);  // the link changed since lstat
    }
    if (link.empty() || link[0] == '/') {
      current = link;
    } else {
      const std::size_t slash = current.rfind('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + link;
    }
  }
  throw EFileCreateError(path);
}

std::string RandomSuffix() {
  // One generator per thread: the command line writes files from several threads at once.
  thread_local std::mt19937_64 generator{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix(8, '0');
  std::uint64_t bits = generator();
  for (char& c : suffix) {
    c = kDigits[bits % 36];
    bits /= 36;
  }
  return suffix;
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& path) : Path_(path), Target_(FollowLinks(path)) {
  // A path that ends in a slash names a folder, never a file to create.
  if (Target_.empty() || Target_.back() == '/') throw EFileCreateError(Path_);
  try {
    Open();
  } catch (...) {
    // No destructor runs for an object that was never made.
    Release();
    throw;
  }
}

void TReplacementFile::Open() {
  // An existing file must be writable by us, as it would have to be to be emptied and rewritten; a folder
  // that lets us replace it doesn't make a read-only file writable. O_NONBLOCK keeps a FIFO from hanging.
  TargetFd_ = ::open(Target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (TargetFd_ < 0) {
    if (errno != ENOENT) throw EFileCreateError(Path_);
    CreateNew();
    return;
  }
  struct stat status;
  // Only a regular file is replaced: renaming over a device or a FIFO would take it away.
  if (::fstat(TargetFd_, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::flock(TargetFd_, LOCK_EX | LOCK_NB) != 0) {
    throw EFileCreateError(Path_);
  }
  CreateTemporary(true, status.st_mode & 0777, status.st_uid, status.st_gid);
}

void TReplacementFile::CreateNew() {
  // No earlier file to keep: the file is made under its own name (0666 less the umask, as a plain create
  // gives it) and removed again if it can't be written whole. That spares an export of many pictures a
  // rename per file. O_EXCL: a file that appeared meanwhile is never written over.
  Fd_ = ::open(Target_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (Fd_ < 0) throw EFileCreateError(Path_);
  TempPath_ = Target_;
  if (::flock(Fd_, LOCK_EX | LOCK_NB) != 0) throw EFileCreateError(Path_);
}

void TReplacementFile::CreateTemporary(bool replacing, mode_t mode, uid_t owner, gid_t group) {
  const std::size_t slash = Target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : Target_.substr(0, slash + 1);
  const std::string name = Target_.substr(folder.size()).substr(0, kMaxNameInTemporary);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "." + name + "." + RandomSuffix() + ".tmp";
    // A new file gets 0666 less the umask, as a plain create would give it.
    Fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                 replacing ? 0600 : 0666);
    if (Fd_ >= 0) {
      TempPath_ = candidate;
      break;
    }
    if (errno != EEXIST) break;
  }
  if (Fd_ < 0 || ::flock(Fd_, LOCK_EX | LOCK_NB) != 0) throw EFileCreateError(Path_);
  if (replacing) {
    // The replacement keeps the owner where we may give it (root, or a group we belong to) and the
    // permission bits always.
    if (::fchown(Fd_, owner, group) != 0) (void)::fchown(Fd_, static_cast<uid_t>(-1), group);
    (void)::fchmod(Fd_, mode);
  }
}

TReplacementFile::~TReplacementFile() {
  Release();
}

void TReplacementFile::Release() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  if (!TempPath_.empty()) ::unlink(TempPath_.c_str());
  TempPath_.clear();
  // The target's lock goes last, once nothing of the attempt is left.
  if (TargetFd_ >= 0) ::close(TargetFd_);
  TargetFd_ = -1;
}

void TReplacementFile::Write(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The system may take a large write in parts or be interrupted before it takes anything; only an error
  // (a full disk, a file size limit, a failing medium) or a write that takes nothing ends it.
  while (count > 0) {
    const ssize_t written = SysIo().Write(Fd_, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EStreamWriteError();
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void TReplacementFile::Commit() {
  // No fsync: a full disk is reported by the writes and the close, which is what keeps the earlier file;
  // flushing every file would make an export of many pictures many times slower.
  const int fd = Fd_;
  Fd_ = -1;
  // Some file systems (network ones above all) report a failed write only when the file is closed.
  if (::close(fd) != 0 && errno != EINTR) throw EStreamWriteError();
  if (TempPath_ != Target_ && ::rename(TempPath_.c_str(), Target_.c_str()) != 0) throw EFileCreateError(Path_);
  TempPath_.clear();
}

}  // namespace quillmar
