/*
 * Opens, locks, reads and writes files through SysIo() so that callers see neither interruptions
 * nor partial transfers. Opening and locking just retry, while each read or write wraps one system
 * call in a lambda and hands it to Repeat, which tracks the bytes done and returns them with an
 * errno. A read that ends short with no error has met the end of the file.
 */
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/sys_io.h"

namespace quillmar {

void TFd::Reset(int fd) {
  if (Fd_ >= 0) CloseFile(Fd_);
  Fd_ = fd;
}

// The descriptor is given up before the close, so even a failed close leaves nothing here to be
// closed twice.
bool TFd::Close() {
  return CloseFile(Release());
}

int OpenFile(int dirFd, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = SysIo().OpenAt(dirFd, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int OpenFile(const char* path, int flags, mode_t mode) {
  return OpenFile(AT_FDCWD, path, flags, mode);
}

bool CloseFile(int fd) {
  if (fd < 0) return true;
  // An interrupted close is not repeated: Linux has already freed the number, and another thread
  // may have been given it since.
  return SysIo().Close(fd) == 0 || errno == EINTR;
}

int LockFile(int fd, int operation) {
  int locked;
  do {
    locked = SysIo().Flock(fd, operation);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

namespace {

// The one rule: a call is made again when interrupted and continued after a part; a read that delivers
// nothing has met the end of the file, a write that takes nothing has no room.
template <typename TCall>
TIoResult Repeat(std::size_t count, bool writing, TCall call) {
  TIoResult result;
  while (result.Done < count) {
    const ssize_t moved = call(result.Done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) {
      result.Error = errno;
      break;
    }
    if (moved == 0) {
      // A return of 0 sets no errno, so one is supplied; otherwise the short write would carry no
      // error.
      if (writing) result.Error = ENOSPC;
      break;
    }
    result.Done += static_cast<std::size_t>(moved);
  }
  return result;
}

}  // namespace

TIoResult ReadAllAt(int fd, void* buffer, std::size_t count, std::int64_t position) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // If 10 bytes are wanted and the first call delivers 6, the next asks for 4 at position + 6.
  return Repeat(count, false, [&](std::size_t done) {
    return SysIo().Pread(fd, bytes + done, count - done, static_cast<off_t>(position + done));
  });
}

TIoResult ReadAll(int fd, void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  return Repeat(count, false, [&](std::size_t done) { return SysIo().Read(fd, bytes + done, count - done); });
}

TIoResult WriteAllAt(int fd, const void* data, std::size_t count, std::int64_t position) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Repeat(count, true, [&](std::size_t done) {
    return SysIo().Pwrite(fd, bytes + done, count - done, static_cast<off_t>(position + done));
  });
}

TIoResult WriteAll(int fd, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Repeat(count, true, [&](std::size_t done) { return SysIo().Write(fd, bytes + done, count - done); });
}

// Uses up the caller's array: bases and lengths are changed as bytes are taken, so it can't be
// reused for a second write.
TIoResult WriteAllGathered(int fd, struct iovec* pieces, int count) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  return Repeat(total, true, [&](std::size_t) {
    while (count > 0 && pieces->iov_len == 0) {
      ++pieces;
      --count;
    }
    const ssize_t written = SysIo().Writev(fd, pieces, count);
    // What was taken is dropped from the front: whole pieces, then part of the next.
    for (std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0; taken > 0;) {
      // With pieces of 4 and 6 bytes and 7 written, the first is dropped and the second keeps its
      // last 3.
      const std::size_t part = std::min(taken, pieces->iov_len);
      pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + part;
      pieces->iov_len -= part;
      taken -= part;
      if (pieces->iov_len == 0 && taken > 0) {
        ++pieces;
        --count;
      }
    }
    return written;
  });
}

std::string RealPathOf(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free; a failure gives an
  // empty string.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

bool ForEachEntry(int folderFd, const std::function<void(const char* name)>& visit) {
  // A descriptor of its own: the listing moves the position of the descriptor it reads.
  TFd listFd(OpenFile(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listFd.Valid()) return false;
  DIR* folder = ::fdopendir(listFd.Get());
  // On failure listFd still owns the descriptor and closes it.
  if (folder == nullptr) return false;
  listFd.Release();  // the listing owns it now
  while (const dirent* entry = ::readdir(folder)) visit(entry->d_name);
  ::closedir(folder);
  return true;
}

}  // namespace quillmar
