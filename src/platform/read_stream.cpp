#include "platform/read_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar {

static_assert(sizeof(off_t) == 8, "archive positions are 64-bit");

TReadStream::TReadStream(const std::string& realPath, const std::string& displayName, ArchiveSharing sharing) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO in the archive's place must not hang the open; regular files ignore it.
    fd = ::open(realPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EFileOpenError(displayName);

  // A folder (or a FIFO) opens for reading on Linux but is no file to read; treat it as a file that can't
  // be opened.
  struct stat info;
  bool usable = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISFIFO(info.st_mode);
  if (usable) {
    int locked;
    do {
      locked = ::flock(fd, (sharing == ArchiveSharing::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    usable = locked == 0;
  }
  if (!usable) {
    ::close(fd);
    throw EFileOpenError(displayName);
  }
  Fd_ = fd;
}

TReadStream::~TReadStream() {
  // Closing the descriptor also releases the lock.
  if (Fd_ >= 0) ::close(Fd_);
}

void TReadStream::Seek(std::int64_t position) {
  const off_t reached = ::lseek(Fd_, static_cast<off_t>(position), SEEK_SET);
  if (reached < 0) throw EInOutError::FromErrno(errno);
  Position_ = reached;
}

std::size_t TReadStream::Read(void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t delivered = 0;
  while (delivered < count) {
    const ssize_t got = SysIo().Read(Fd_, bytes + delivered, count - delivered);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      Position_ += static_cast<std::int64_t>(delivered);
      throw EInOutError::FromErrno(error);
    }
    if (got == 0) break;  // end of the file
    delivered += static_cast<std::size_t>(got);
  }
  Position_ += static_cast<std::int64_t>(delivered);
  return delivered;
}

}  // namespace quillmar
