// The system calls that change the archive and its journal, behind a table that tests can change to stop
// the import at any one of them (a failed write, a full disk, the process killed in mid-write).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quillmar {

struct TImportIo {
  ssize_t (*Pwrite)(int fd, const void* buffer, std::size_t count, off_t position);  // as ::pwrite
  int (*Fsync)(int fd);                                                              // as ::fsync
  int (*Unlink)(const char* path);                                                   // as ::unlink
};

// The table in use; it starts with the real system calls.
TImportIo& ImportIo();

// Replaces the table for the lifetime of the guard (for tests).
class TImportIoOverride {
 public:
  explicit TImportIoOverride(const TImportIo& replacement) : Saved_(ImportIo()) { ImportIo() = replacement; }
  ~TImportIoOverride() { ImportIo() = Saved_; }
  TImportIoOverride(const TImportIoOverride&) = delete;
  TImportIoOverride& operator=(const TImportIoOverride&) = delete;

 private:
  TImportIo Saved_;
};

}  // namespace quillmar
