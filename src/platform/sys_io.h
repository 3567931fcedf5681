// The system calls of the file layer, behind a table that tests can change to inject faults (a read that
// fails with EIO in mid-file, a write that runs out of space part-way, a short write, a close that reports a
// lost write, a file system without unnamed files, locks or extended attributes, an import stopped at any one
// of its writes).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace quillmar {

// ::openat with its mode always given.
int SysOpenAt(int dirFd, const char* path, int flags, mode_t mode);
// fcntl(fd, F_DUPFD_CLOEXEC, 0): a second descriptor of the same open file.
int SysDuplicate(int fd);

// Every entry starts as the real call, so a table written as {read, write} keeps the others real.
struct TSysIo {
  ssize_t (*Read)(int fd, void* buffer, std::size_t count) = &::read;
  ssize_t (*Write)(int fd, const void* buffer, std::size_t count) = &::write;
  int (*Close)(int fd) = &::close;
  int (*Fsync)(int fd) = &::fsync;
  int (*RenameAt)(int fromDir, const char* from, int toDir, const char* to) = &::renameat;
  int (*LinkAt)(int fromDir, const char* from, int toDir, const char* to, int flags) = &::linkat;
  int (*Fallocate)(int fd, int mode, off_t offset, off_t length) = &::fallocate;
  int (*Flock)(int fd, int operation) = &::flock;
  int (*OpenAt)(int dirFd, const char* path, int flags, mode_t mode) = &SysOpenAt;
  ssize_t (*Pwrite)(int fd, const void* buffer, std::size_t count, off_t position) = &::pwrite;
  int (*Unlink)(const char* path) = &::unlink;
  int (*UnlinkAt)(int dirFd, const char* path, int flags) = &::unlinkat;
  ssize_t (*FGetXattr)(int fd, const char* name, void* value, std::size_t size) = &::fgetxattr;
  int (*FSetXattr)(int fd, const char* name, const void* value, std::size_t size, int flags) = &::fsetxattr;
  int (*FRemoveXattr)(int fd, const char* name) = &::fremovexattr;
  ssize_t (*Pread)(int fd, void* buffer, std::size_t count, off_t position) = &::pread;
  ssize_t (*Writev)(int fd, const struct iovec* pieces, int count) = &::writev;
  int (*Ftruncate)(int fd, off_t length) = &::ftruncate;
  off_t (*Lseek)(int fd, off_t offset, int whence) = &::lseek;
  int (*Fchown)(int fd, uid_t owner, gid_t group) = &::fchown;
  int (*Fchmod)(int fd, mode_t mode) = &::fchmod;
  int (*Fstat)(int fd, struct stat* info) = &::fstat;
  // Also stat and lstat: AT_FDCWD with a path, and AT_SYMLINK_NOFOLLOW for lstat.
  int (*FstatAt)(int dirFd, const char* path, struct stat* info, int flags) = &::fstatat;
  int (*MkdirAt)(int dirFd, const char* path, mode_t mode) = &::mkdirat;
  ssize_t (*ReadlinkAt)(int dirFd, const char* path, char* buffer, std::size_t size) = &::readlinkat;
  ssize_t (*GetXattr)(const char* path, const char* name, void* value, std::size_t size) = &::getxattr;
  int (*Duplicate)(int fd) = &SysDuplicate;
};

// The table in use; it starts with the real system calls.
TSysIo& SysIo();

// Replaces the table for the lifetime of the guard, then puts the previous one back (for tests).
class TSysIoOverride {
 public:
  explicit TSysIoOverride(const TSysIo& replacement) : Saved_(SysIo()) { SysIo() = replacement; }
  ~TSysIoOverride() { SysIo() = Saved_; }
  TSysIoOverride(const TSysIoOverride&) = delete;
  TSysIoOverride& operator=(const TSysIoOverride&) = delete;

 private:
  TSysIo Saved_;
};

}  // namespace quillmar
