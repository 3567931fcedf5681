#include "export/replacement_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "export/temporary_files.h"
#include "platform/failures.h"
#include "platform/file_io.h"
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
    if (SysIo().FstatAt(AT_FDCWD, current.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(status.st_mode))
      return current;
    std::string link(static_cast<std::size_t>(status.st_size) + 1, '\0');
    for (;;) {
      const ssize_t length = SysIo().ReadlinkAt(AT_FDCWD, current.c_str(), link.data(), link.size());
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

// A full disk, a file size limit or a failing medium ends a write with the stream's failure.
void Written(const TIoResult& result) {
  if (result.Error != 0) throw EStreamWriteError();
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
  OwnedFolder_.Reset(OpenFile(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!OwnedFolder_.Valid()) throw EFileCreateError(Path_);
  FolderFd_ = OwnedFolder_.Get();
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
  Fd_.Reset(OpenFile(FolderFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (Fd_.Valid()) return;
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
    Fd_.Reset(OpenFile(FolderFd_, candidate.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (Fd_.Valid()) {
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
    Written(WriteAll(Fd_.Get(), bytes, count));
  }
  Size_ += static_cast<off_t>(count);
}

void TReplacementFile::Write(std::initializer_list<TPiece> pieces) {
  constexpr std::size_t kMostPieces = 8;
  if (pieces.size() > kMostPieces) throw std::invalid_argument("too many pieces for one write");
  struct iovec vector[kMostPieces];
  int count = 0;
  off_t size = 0;
  for (const TPiece& piece : pieces) {
    if (InMemory_) Pending_.append(static_cast<const char*>(piece.Data), piece.Count);
    vector[count++] = {const_cast<void*>(piece.Data), piece.Count};
    size += static_cast<off_t>(piece.Count);
  }
  if (!InMemory_) Written(WriteAllGathered(Fd_.Get(), vector, count));
  Size_ += size;
}

int TReplacementFile::LinkUnnamedAs(const std::string& name) {
  // The descriptor itself is linked where the system lets us (privileged callers; since Linux 6.10 anyone
  // for a file they opened): it spares the walk through /proc, a good part of a small file's cost. Once
  // refused, the process goes through /proc from then on.
  static std::atomic<bool> descriptorRefused{false};
  if (!descriptorRefused.load(std::memory_order_relaxed)) {
    if (SysIo().LinkAt(Fd_.Get(), "", FolderFd_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;
    descriptorRefused.store(true, std::memory_order_relaxed);
  }
  char own[32];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", Fd_.Get());
  if (SysIo().LinkAt(AT_FDCWD, own, FolderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

void TReplacementFile::CloseWritten() {
  // Some file systems (network ones above all) report a failed write only when the file is closed.
  if (!Fd_.Close()) throw EStreamWriteError();
}

void TReplacementFile::Commit() {
  if (InMemory_) {
    TFd targetFd(
        OpenFile(FolderFd_, Name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status;
    if (!targetFd.Valid()) throw EFileCreateError(Path_);
    // Written in place, a file with other names would change under them too.
    if (SysIo().Fstat(targetFd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_nlink > 1 && !KeepsHardLinks_)) {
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
    SysIo().UnlinkAt(FolderFd_, Name_.c_str(), 0);  // the name was new: nothing stood there before
    throw;
  }
  if (!TempName_.empty()) {
    SysIo().UnlinkAt(FolderFd_, TempName_.c_str(), 0);
    ForgetTemporaryName();
  }
}

void TReplacementFile::ReplaceExisting() {
  // Only a regular file is replaced, never through a link: renaming over a device or a FIFO would take it
  // away. An existing file must be writable by us, as it would have to be to be rewritten; a folder that lets
  // us replace it doesn't make a read-only file writable.
  TFd targetFd(OpenFile(FolderFd_, Name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!targetFd.Valid()) throw EFileCreateError(Path_);
  struct stat status;
  if (SysIo().Fstat(targetFd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) throw EFileCreateError(Path_);
  // A rename would part the file that the user named from its other names; inside a folder, the name is
  // replaced alone and the file elsewhere keeps its content.
  if (status.st_nlink > 1 && KeepsHardLinks_) {
    RewriteInPlace(targetFd);
    return;
  }
  // The replacement keeps the owner where we may give it (root, or a group we belong to) and the permission
  // bits always.
  // Where neither is allowed, the file keeps its maker as its owner.
  if (SysIo().Fchown(Fd_.Get(), status.st_uid, status.st_gid) != 0 &&
      SysIo().Fchown(Fd_.Get(), static_cast<uid_t>(-1), status.st_gid) != 0) {
  }
  (void)SysIo().Fchmod(Fd_.Get(), status.st_mode & 0777);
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
  ForgetTemporaryName();
}

void TReplacementFile::RewriteInPlace(TFd& targetFd) {
  const int fd = targetFd.Get();
  // Two writers in place would mix their bytes; a file system that can't lock is written unlocked.
  LockFile(fd, LOCK_EX);
  // The whole size is reserved first, so a full disk fails before the old content is touched. Where the
  // file system can't reserve, the file is overwritten as it stands.
  if (Size_ > 0 && SysIo().Fallocate(fd, 0, 0, Size_) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    throw EStreamWriteError();
  }
  if (InMemory_) {
    Written(WriteAllAt(fd, Pending_.data(), Pending_.size(), 0));
  } else {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<off_t>(Size_, kCopyBlock)));
    for (off_t at = 0; at < Size_;) {
      const std::size_t count = static_cast<std::size_t>(std::min<off_t>(Size_ - at, kCopyBlock));
      if (ReadAllAt(Fd_.Get(), block.data(), count, at).Done != count) throw EStreamWriteError();
      Written(WriteAllAt(fd, block.data(), count, at));
      at += static_cast<off_t>(count);
    }
  }
  if (SysIo().Ftruncate(fd, Size_) != 0 || SysIo().Fsync(fd) != 0) throw EStreamWriteError();
  if (!targetFd.Close()) throw EStreamWriteError();
}

void TReplacementFile::ForgetTemporaryName() {
  // A record is given back once only: by now it may be another file's.
  ForgetTemporary(TempRecord_);
  TempRecord_ = -1;
  TempName_.clear();
}

void TReplacementFile::Release() {
  Fd_.Reset();
  if (!TempName_.empty()) SysIo().UnlinkAt(FolderFd_, TempName_.c_str(), 0);
  ForgetTemporaryName();
  OwnedFolder_.Reset();
  FolderFd_ = -1;
}

}  // namespace quillmar
