// The file layer above the system-call table: the owning descriptor, and the one rule for calls that are
// interrupted (EINTR: made again) or that take or deliver part of what was asked (continued from where they
// stopped). Every call goes through SysIo(), so that a test can make any of them fail.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace quillmar {

// A descriptor that is closed, through the table, when its owner goes.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : Fd_(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& other) noexcept : Fd_(std::exchange(other.Fd_, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.Fd_, -1));
    return *this;
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;

  int Get() const { return Fd_; }
  bool Valid() const { return Fd_ >= 0; }
  // Closes the descriptor held, if any, and holds fd instead.
  void Reset(int fd = -1);
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(Fd_, -1); }
  // Closes the descriptor now; false, with errno, when the close reports an error (a network file system
  // reports a lost write there). The descriptor is gone either way.
  bool Close();

 private:
  int Fd_ = -1;
};

// openat through the table, made again while it is interrupted; -1 with errno when it fails.
int OpenFile(int dirFd, const char* path, int flags, mode_t mode = 0);
// OpenFile relative to the current folder.
int OpenFile(const char* path, int flags, mode_t mode = 0);

// Closes fd through the table; false, with errno, when the close reports an error. An interrupted close
// has still closed the descriptor on Linux, and is never made again.
bool CloseFile(int fd);

// flock through the table, made again while it is interrupted; -1 with errno when it fails.
int LockFile(int fd, int operation);

// What a whole read or write did: the bytes it moved, and 0 or the errno of the call that ended it.
struct TIoResult {
  std::size_t Done = 0;
  int Error = 0;
};

// Reads count bytes at position (pread); fewer only at the end of the file, or before an error.
TIoResult ReadAllAt(int fd, void* buffer, std::size_t count, std::int64_t position);
// Reads count bytes at fd's position (read); fewer only at the end of the file, or before an error.
TIoResult ReadAll(int fd, void* buffer, std::size_t count);
// Writes all count bytes at position (pwrite). A write that takes nothing ends it with ENOSPC.
TIoResult WriteAllAt(int fd, const void* bytes, std::size_t count, std::int64_t position);
// Writes all count bytes at fd's position (write), on as WriteAllAt.
TIoResult WriteAll(int fd, const void* bytes, std::size_t count);
// Writes every byte of the pieces in their order at fd's position (writev), on as WriteAllAt; the pieces
// are used up as they are taken.
TIoResult WriteAllGathered(int fd, struct iovec* pieces, int count);

// The path with every link resolved (realpath); empty when it can't be resolved.
std::string RealPathOf(const std::string& path);

// Calls visit with the name of every entry of the folder held open as folderFd ("." and ".." too), in the
// order the folder lists them; false when the folder can't be listed.
bool ForEachEntry(int folderFd, const std::function<void(const char* name)>& visit);

}  // namespace quillmar
