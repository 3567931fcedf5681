#include "platform/sys_io.h"

#include <unistd.h>

namespace quillmar {

TSysIo& SysIo() {
  static TSysIo table{&::read, &::write};
  return table;
}

}  // namespace quillmar
