// The advisory lock that readers and the import's writer take on the archive.
#pragma once

namespace quillmar {

// What a try for a lock found: the lock is held; another holder has the file; or the file system can't
// lock at all (ENOLCK, EBADF, EOPNOTSUPP, as NFS answers an exclusive lock on a file opened read-only).
enum class TLockOutcome { Held, HeldByAnother, Unsupported };

// Takes the lock `operation` (LOCK_EX or LOCK_SH) on fd without waiting, through the system-call table.
TLockOutcome TryLock(int fd, int operation);

// TryLock for a reader: true when the lock is held or the file system can't lock (the file is then read
// without the lock); false when another holder has the file.
bool LockUnlessUnsupported(int fd, int operation);

}  // namespace quillmar
