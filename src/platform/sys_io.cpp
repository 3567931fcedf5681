/*
 * Holds the one call table that callers share, and two of its default entries.
 */
#include "platform/sys_io.h"

namespace quillmar {

int SysOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}

int SysDuplicate(int fd) {
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

TSysIo& SysIo() {
  // Built at the first call, thread-safely.
  static TSysIo table;
  return table;
}

}  // namespace quillmar
