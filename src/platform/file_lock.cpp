#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/sys_io.h"

namespace quillmar {

bool LockUnlessUnsupported(int fd, int operation) {
  int locked;
  do {
    locked = SysIo().Flock(fd, operation | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 || errno == ENOLCK || errno == EBADF || errno == EOPNOTSUPP;
}

}  // namespace quillmar
