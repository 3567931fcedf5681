#include "export/replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "export/temporary_files.h"
#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

// As many links as the kernel follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;
// An in-place rewrite copies the written file in pieces of this size.
constexpr std::size_t kCopyBlock = 1 << 20;

// The file that writing to path would reach: path with every symbolic link at its end followed, so a link
// is kept and the file it names is replaced. A path that doesn't lead to an entry comes back as it is;
// creating the file then reports why.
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

// Writes all count bytes at fd's position, through SysIo().Write. The system may take a large write in
// parts or be interrupted before it takes anything; only an error (a full disk, a file size limit, a failing
// medium) or a write that takes nothing ends it.
void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = SysIo().Write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EStreamWriteError();
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

bool NoRoomForNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& path) : Path_(path) {
  const std::string target = FollowLinks(path);
  // A path that ends in a slash names a folder, never a file to create.
  if (target.empty() || target.back() == '/') throw EFileCreateError(Path_);
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  Name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  FolderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (FolderFd_ < 0) throw EFileCreateError(Path_);
  OwnsFolder_ = true;
  KeepsHardLinks_ = true;
  try {
    Create();
  } catch (...) {
    // No destructor runs for an object that was never made.
    Release();
    throw;
  }
}

TReplacementFile::TReplacementFile(int folderFd, const std::string& name, const std::string& displayPath)
    : Path_(displayPath), FolderFd_(folderFd), Name_(name) {
  if (Name_.empty() || Name_.find('/') != std::string::npos) throw EFileCreateError(Path_);
  try {
    Create();
  } catch (...) {
    Release();
    throw;
  }
}

TReplacementFile::~TReplacementFile() {
  Release();
}

void TReplacementFile::Create() {
  // An unnamed file in the folder: nothing of it is left behind however the program ends, and it gets a name
  // only once it is whole. 0666 less the umask, as a plain create gives it.
  Fd_ = SysIo().OpenAt(FolderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (Fd_ >= 0) return;
  const int error = errno;
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    CreateNamedTemporary();  // the file system has no unnamed files
  } else if (NoRoomForNewFiles(error)) {
    InMemory_ = true;  // only an existing file can take it, written in place
  } else {
    throw EFileCreateError(Path_);
  }
}

void TReplacementFile::CreateNamedTemporary() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryNameFor(Name_);
    const TTemporaryCreation creation;
    if (creation.Stopping()) break;
    Fd_ = SysIo().OpenAt(FolderFd_, candidate.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (Fd_ >= 0) {
      TempName_ = candidate;
      TempRecord_ = RememberTemporary(FolderFd_, TempName_);
      return;
    }
    if (NoRoomForNewFiles(errno)) {
      InMemory_ = true;
      return;
    }
    if (errno != EEXIST) break;
  }
  throw EFileCreateError(Path_);
}

void TReplacementFile::Write(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (InMemory_) {
    Pending_.append(reinterpret_cast<const char*>(bytes), count);
  } else {
    WriteAll(Fd_, bytes, count);
  }
  Size_ += static_cast<off_t>(count);
}

int TReplacementFile::LinkUnnamedAs(const std::string& name) {
  char own[32];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", Fd_);
  if (SysIo().LinkAt(AT_FDCWD, own, FolderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc the descriptor itself is linked, which some systems allow only to privileged callers.
  if (errno == ENOENT && SysIo().LinkAt(Fd_, "", FolderFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

void TReplacementFile::CloseWritten() {
  const int fd = Fd_;
  Fd_ = -1;
  // Some file systems (network ones above all) report a failed write only when the file is closed.
  if (SysIo().Close(fd) != 0 && errno != EINTR) throw EStreamWriteError();
}

bool TReplacementFile::HoldsSameBytes() const {
  const int fd =
      SysIo().OpenAt(FolderFd_, Name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) return false;
  struct stat status;
  bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == Size_;
  std::vector<std::uint8_t> theirs(static_cast<std::size_t>(std::min<off_t>(Size_, kCopyBlock)));
  std::vector<std::uint8_t> ours(InMemory_ ? 0 : theirs.size());
  for (off_t at = 0; same && at < Size_;) {
    const std::size_t count = static_cast<std::size_t>(std::min<off_t>(Size_ - at, kCopyBlock));
    const ssize_t got = ::pread(fd, theirs.data(), count, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = false;
      break;
    }
    const std::uint8_t* mine = reinterpret_cast<const std::uint8_t*>(Pending_.data()) + at;
    if (!InMemory_) {
      if (::pread(Fd_, ours.data(), static_cast<std::size_t>(got), at) != got) {
        same = false;
        break;
      }
      mine = ours.data();
    }
    same = std::equal(theirs.data(), theirs.data() + got, mine);
    at += got;
  }
  ::close(fd);
  return same;
}

void TReplacementFile::Commit() {
  // What can't be read counts as changed: the ordinary way then writes it, or fails with the reason.
  if (KeepSame_ && HoldsSameBytes()) {
    Changed_ = false;
    Release();
    return;
  }
  if (InMemory_) {
    const int targetFd = SysIo().OpenAt(FolderFd_, Name_.c_str(),
                                        O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    struct stat status;
    if (targetFd < 0) throw EFileCreateError(Path_);
    // Written in place, a file with other names would change under them too.
    if (::fstat(targetFd, &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_nlink > 1 && !KeepsHardLinks_)) {
      ::close(targetFd);
      throw EFileCreateError(Path_);
    }
    RewriteInPlace(targetFd);
    return;
  }
  // The new name is tried first, so a new file costs no look-up before it is made; only a name that is taken
  // takes the longer way.
  int error = 0;
  if (TempName_.empty()) {
    error = LinkUnnamedAs(Name_);
  } else if (SysIo().LinkAt(FolderFd_, TempName_.c_str(), FolderFd_, Name_.c_str(), 0) != 0) {
    error = errno;
  }
  if (error == EEXIST) {
    ReplaceExisting();
    return;
  }
  if (error != 0) throw EFileCreateError(Path_);
  try {
    CloseWritten();
  } catch (...) {
    ::unlinkat(FolderFd_, Name_.c_str(), 0);  // the name was new: nothing stood there before
    throw;
  }
  if (!TempName_.empty()) {
    ::unlinkat(FolderFd_, TempName_.c_str(), 0);
    ForgetTemporaryName();
  }
}

void TReplacementFile::ReplaceExisting() {
  // Only a regular file is replaced, never through a link: renaming over a device or a FIFO would take it
  // away. An existing file must be writable by us, as it would have to be to be rewritten; a folder that lets
  // us replace it doesn't make a read-only file writable.
  const int targetFd =
      SysIo().OpenAt(FolderFd_, Name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (targetFd < 0) throw EFileCreateError(Path_);
  struct stat status;
  if (::fstat(targetFd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(targetFd);
    throw EFileCreateError(Path_);
  }
  // A rename would part the file that the user named from its other names; inside a folder, the name is
  // replaced alone and the file elsewhere keeps its content.
  if (status.st_nlink > 1 && KeepsHardLinks_) {
    RewriteInPlace(targetFd);
    return;
  }
  try {
    // The replacement keeps the owner where we may give it (root, or a group we belong to) and the permission
    // bits always.
    // Where neither is allowed, the file keeps its maker as its owner.
    if (::fchown(Fd_, status.st_uid, status.st_gid) != 0 &&
        ::fchown(Fd_, static_cast<uid_t>(-1), status.st_gid) != 0) {
    }
    (void)::fchmod(Fd_, status.st_mode & 0777);
    if (TempName_.empty()) {
      // The unnamed file needs a name of its own to be renamed over the target.
      for (int attempt = 0; TempName_.empty(); ++attempt) {
        const std::string candidate = TemporaryNameFor(Name_);
        const TTemporaryCreation creation;
        if (creation.Stopping()) throw EFileCreateError(Path_);
        const int linkError = LinkUnnamedAs(candidate);
        if (linkError == 0) {
          TempName_ = candidate;
          TempRecord_ = RememberTemporary(FolderFd_, TempName_);
        } else if (linkError != EEXIST || attempt == 100) {
          throw EFileCreateError(Path_);
        }
      }
    }
    CloseWritten();
    if (SysIo().RenameAt(FolderFd_, TempName_.c_str(), FolderFd_, Name_.c_str()) != 0) {
      throw EFileCreateError(Path_);
    }
  } catch (...) {
    ::close(targetFd);
    throw;
  }
  ForgetTemporaryName();
  ::close(targetFd);
}

void TReplacementFile::RewriteInPlace(int targetFd) {
  try {
    // Two writers in place would mix their bytes; a file system that can't lock is written unlocked.
    while (SysIo().Flock(targetFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // The whole size is reserved first, so a full disk fails before the old content is touched. Where the
    // file system can't reserve, the file is overwritten as it stands.
    if (Size_ > 0 && SysIo().Fallocate(targetFd, 0, 0, Size_) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      throw EStreamWriteError();
    }
    if (::lseek(targetFd, 0, SEEK_SET) != 0) throw EStreamWriteError();
    if (InMemory_) {
      WriteAll(targetFd, reinterpret_cast<const std::uint8_t*>(Pending_.data()), Pending_.size());
    } else {
      std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<off_t>(Size_, kCopyBlock)));
      for (off_t at = 0; at < Size_;) {
        const ssize_t got = ::pread(Fd_, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw EStreamWriteError();
        WriteAll(targetFd, block.data(), static_cast<std::size_t>(got));
        at += got;
      }
    }
    if (::ftruncate(targetFd, Size_) != 0 || SysIo().Fsync(targetFd) != 0) throw EStreamWriteError();
  } catch (...) {
    ::close(targetFd);
    throw;
  }
  if (SysIo().Close(targetFd) != 0 && errno != EINTR) throw EStreamWriteError();
}

void TReplacementFile::ForgetTemporaryName() {
  // A record is given back once only: by now it may be another file's.
  ForgetTemporary(TempRecord_);
  TempRecord_ = -1;
  TempName_.clear();
}

void TReplacementFile::Release() {
  if (Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  if (!TempName_.empty()) ::unlinkat(FolderFd_, TempName_.c_str(), 0);
  ForgetTemporaryName();
  if (OwnsFolder_ && FolderFd_ >= 0) ::close(FolderFd_);
  FolderFd_ = -1;
}

}  // namespace quillmar
