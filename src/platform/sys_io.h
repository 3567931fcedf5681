// The system calls of the file layer, behind a table that tests can change to inject faults (a read that
// fails with EIO in mid-file, a write that runs out of space part-way, a short write).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quillmar {

struct TSysIo {
  ssize_t (*Read)(int fd, void* buffer, std::size_t count);         // as ::read
  ssize_t (*Write)(int fd, const void* buffer, std::size_t count);  // as ::write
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
