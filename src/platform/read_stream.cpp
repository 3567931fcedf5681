#include "platform/read_stream.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/failures.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/sys_io.h"

namespace quillmar {

static_assert(sizeof(off_t) == 8, "archive positions are 64-bit");

const char* NotAFileReason(unsigned mode) {
  if (S_ISCHR(mode)) return "it is a character device, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (!S_ISREG(mode) && !S_ISBLK(mode)) return "it is neither a file nor a block device";
  return nullptr;
}

TReadStream::TReadStream(const std::string& realPath, const std::string& displayName, ArchiveAccess access)
    : ReadAhead_(access.ReadAhead), LastReadCut_(access.LastReadCut) {
  // O_NONBLOCK: a FIFO in the archive's place must not hang the open; regular files ignore it.
  TFd fd(OpenFile(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    // A socket can't be opened at all; its kind is the reason.
    struct stat info;
    const char* reason = errno == ENXIO && SysIo().FstatAt(AT_FDCWD, realPath.c_str(), &info, 0) == 0
                             ? NotAFileReason(info.st_mode)
                             : nullptr;
    if (reason != nullptr) throw EFileOpenError(displayName, reason);
    throw EFileOpenError(displayName);
  }

  // A folder opens for reading on Linux but is no file to read; a character device, FIFO or socket would
  // deliver bytes without end or block. Only a regular file or a block device (a disc in its drive) is read.
  struct stat info = {};
  if (SysIo().Fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode)) throw EFileOpenError(displayName);
  if (const char* reason = NotAFileReason(info.st_mode)) throw EFileOpenError(displayName, reason);
  Identity_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  if (access.SameFileAs != nullptr && *access.SameFileAs != Identity_) throw EFileOpenError(displayName);
  if (!LockUnlessUnsupported(fd.Get(), access.Sharing == ArchiveSharing::Exclusive ? LOCK_EX : LOCK_SH)) {
    throw EFileOpenError(displayName, kHeldByAnotherReason);
  }
  Fd_ = fd.Get();
  Owned_ = std::move(fd);
}

TReadStream::TReadStream(const TReadStream& held, ArchiveAccess access)
    : Fd_(held.Fd_),
      Identity_(held.Identity_),
      ReadAhead_(access.ReadAhead),
      LastReadCut_(access.LastReadCut) {}

// Closing the descriptor also releases the lock.
TReadStream::~TReadStream() = default;

std::int64_t TReadStream::Size() const {
  struct stat info;
  if (SysIo().Fstat(Fd_, &info) != 0) throw EInOutError::FromErrno(errno);
  if (!S_ISBLK(info.st_mode)) return info.st_size;
  std::uint64_t bytes = 0;
  if (::ioctl(Fd_, BLKGETSIZE64, &bytes) != 0) throw EInOutError::FromErrno(errno);
  return static_cast<std::int64_t>(bytes);
}

void TReadStream::Seek(std::int64_t position) {
  Position_ = position;
  // Read ahead, the descriptor is placed only when the file itself is read.
  if (!ReadAhead_) PlaceFile(position);
}

void TReadStream::PlaceFile(std::int64_t position) {
  // A reader of another's open has no place of its own in the file: it reads at positions.
  if (!Owned_.Valid()) {
    FilePosition_ = position;
    return;
  }
  if (FilePosition_ == position) return;
  const off_t reached = SysIo().Lseek(Fd_, static_cast<off_t>(position), SEEK_SET);
  if (reached < 0) throw EInOutError::FromErrno(errno);
  FilePosition_ = reached;
}

std::size_t TReadStream::Read(void* buffer, std::size_t count) {
  if (count == 0) return 0;
  constexpr std::size_t kBlockBytes = 64 * 1024;
  if (!ReadAhead_ || count > kBlockBytes / 2) return ReadDirect(buffer, count);

  const std::int64_t blockEnd = BlockStart_ + static_cast<std::int64_t>(Block_.size());
  const bool inBlock = Position_ >= BlockStart_ && !Block_.empty() &&
                       (Position_ + static_cast<std::int64_t>(count) <= blockEnd ||
                        (BlockReachesEnd_ && Position_ <= blockEnd));
  if (!inBlock) {
    Block_.resize(kBlockBytes);
    // A block that meets a damaged part of the medium is given up: the request is read as it stands, so
    // that an error beyond the bytes asked for fails nothing.
    if (!FillBlock()) return ReadDirect(buffer, count);
  }
  const std::int64_t available = BlockStart_ + static_cast<std::int64_t>(Block_.size()) - Position_;
  const std::size_t delivered = static_cast<std::size_t>(std::clamp<std::int64_t>(available, 0, count));
  std::memcpy(buffer, Block_.data() + (Position_ - BlockStart_), delivered);
  Position_ += static_cast<std::int64_t>(delivered);
  if (LastReadCut_ != nullptr) *LastReadCut_ = delivered < count;
  return delivered;
}

void TReadStream::ReadAheadAt(std::int64_t position, std::size_t count) {
  if (!ReadAhead_ || count == 0) return;
  Position_ = position;
  Block_.resize(count);
  FillBlock();
}

bool TReadStream::FillBlock() {
  BlockStart_ = Position_;
  std::size_t filled = 0;
  try {
    PlaceFile(Position_);
    const TIoResult got = ReadPart(Block_.data(), Block_.size(), Position_);
    if (got.Error != 0) throw EInOutError::FromErrno(got.Error);
    filled = got.Done;
  } catch (const EInOutError&) {
    Block_.clear();
    ReadAhead_ = false;
    FilePosition_ = -1;  // unknown after the failed read
    PlaceFile(Position_);
    return false;
  }
  FilePosition_ = Position_ + static_cast<std::int64_t>(filled);
  BlockReachesEnd_ = filled < Block_.size();
  Block_.resize(filled);
  return true;
}

std::size_t TReadStream::ReadDirect(void* buffer, std::size_t count) {
  PlaceFile(Position_);
  const TIoResult got = ReadPart(buffer, count, Position_);
  const std::size_t delivered = got.Done;
  Position_ += static_cast<std::int64_t>(delivered);
  FilePosition_ = Position_;
  if (got.Error != 0) throw EInOutError::FromErrno(got.Error);
  if (LastReadCut_ != nullptr) *LastReadCut_ = delivered < count;
  return delivered;
}

TIoResult TReadStream::ReadPart(void* buffer, std::size_t count, std::int64_t position) {
  if (Owned_.Valid()) return ReadAll(Fd_, buffer, count);
  return ReadAllAt(Fd_, buffer, count, position);
}

}  // namespace quillmar
