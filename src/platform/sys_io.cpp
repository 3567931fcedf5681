#include "platform/sys_io.h"

namespace quillmar {

int SysOpenAt(int dirFd, const char* path, int flags, mode_t mode) {
  return ::openat(dirFd, path, flags, mode);
}

TSysIo& SysIo() {
  static TSysIo table;
  return table;
}

}  // namespace quillmar
