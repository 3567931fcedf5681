/*
 * Sorts flock failures by errno, so that readers stop only for HeldByAnother.
 */
#include "platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/file_io.h"

namespace quillmar {

TLockOutcome TryLock(int fd, int operation) {
  // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK, which falls through to
  // HeldByAnother.
  if (LockFile(fd, operation | LOCK_NB) == 0) return TLockOutcome::Held;
  if (errno == ENOLCK || errno == EBADF || errno == EOPNOTSUPP) return TLockOutcome::Unsupported;
  return TLockOutcome::HeldByAnother;
}

bool LockUnlessUnsupported(int fd, int operation) {
  return TryLock(fd, operation) != TLockOutcome::HeldByAnother;
}

}  // namespace quillmar
