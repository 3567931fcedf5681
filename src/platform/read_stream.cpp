#include "platform/read_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failures.h"
#include "platform/file_lock.h"
#include "platform/sys_io.h"

namespace quillmar {

static_assert(sizeof(off_t) == 8, "archive positions are 64-bit");

TReadStream::TReadStream(const std::string& realPath, const std::string& displayName, ArchiveAccess access)
    : ReadAhead_(access.ReadAhead), LastReadCut_(access.LastReadCut) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO in the archive's place must not hang the open; regular files ignore it.
    fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EFileOpenError(displayName);

  // A folder (or a FIFO) opens for reading on Linux but is no file to read; treat it as a file that can't
  // be opened.
  struct stat info = {};
  bool usable = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISFIFO(info.st_mode);
  Identity_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  if (usable && access.SameFileAs != nullptr) usable = *access.SameFileAs == Identity_;
  if (!usable) {
    ::close(fd);
    throw EFileOpenError(displayName);
  }
  if (!LockUnlessUnsupported(fd, access.Sharing == ArchiveSharing::Exclusive ? LOCK_EX : LOCK_SH)) {
    ::close(fd);
    throw EFileOpenError(displayName, kHeldByAnotherReason);
  }
  Fd_ = fd;
}

TReadStream::TReadStream(const TReadStream& held, ArchiveAccess access)
    : Fd_(held.Fd_),
      OwnsFd_(false),
      Identity_(held.Identity_),
      ReadAhead_(access.ReadAhead),
      LastReadCut_(access.LastReadCut) {}

TReadStream::~TReadStream() {
  // Closing the descriptor also releases the lock.
  if (Fd_ >= 0 && OwnsFd_) ::close(Fd_);
}

void TReadStream::Seek(std::int64_t position) {
  Position_ = position;
  // Read ahead, the descriptor is placed only when the file itself is read.
  if (!ReadAhead_) PlaceFile(position);
}

void TReadStream::PlaceFile(std::int64_t position) {
  // A reader of another's open has no place of its own in the file: it reads at positions.
  if (!OwnsFd_) {
    FilePosition_ = position;
    return;
  }
  if (FilePosition_ == position) return;
  const off_t reached = ::lseek(Fd_, static_cast<off_t>(position), SEEK_SET);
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
    while (filled < Block_.size()) {
      const ssize_t got = ReadPart(Block_.data() + filled, Block_.size() - filled,
                                   Position_ + static_cast<std::int64_t>(filled));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw EInOutError::FromErrno(errno);
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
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
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t delivered = 0;
  while (delivered < count) {
    const ssize_t got =
        ReadPart(bytes + delivered, count - delivered, Position_ + static_cast<std::int64_t>(delivered));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      Position_ += static_cast<std::int64_t>(delivered);
      FilePosition_ = Position_;
      throw EInOutError::FromErrno(error);
    }
    if (got == 0) break;  // end of the file
    delivered += static_cast<std::size_t>(got);
  }
  Position_ += static_cast<std::int64_t>(delivered);
  FilePosition_ = Position_;
  if (LastReadCut_ != nullptr) *LastReadCut_ = delivered < count;
  return delivered;
}

ssize_t TReadStream::ReadPart(void* buffer, std::size_t count, std::int64_t position) {
  if (OwnsFd_) return SysIo().Read(Fd_, buffer, count);
  return SysIo().Pread(Fd_, buffer, count, static_cast<off_t>(position));
}

}  // namespace quillmar
