// The advisory lock that readers and the import's writer take on the archive.
#pragma once

namespace quillmar {

// Takes the lock `operation` (LOCK_EX or LOCK_SH) on fd without waiting, through the system-call table.
// True when the lock is held, or when the file system can't lock at all (ENOLCK, EBADF, EOPNOTSUPP, as NFS
// answers an exclusive lock on a file opened read-only): the file is then used without the lock. False
// when another holder has the file.
bool LockUnlessUnsupported(int fd, int operation);

}  // namespace quillmar
