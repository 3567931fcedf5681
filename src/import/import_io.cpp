/*
 * Keeps one process-wide mutable table, so a swap redirects later calls through it.
 */
#include "import/import_io.h"

#include <unistd.h>

namespace quillmar {

TImportIo& ImportIo() {
  static TImportIo table{&::pwrite, &::fsync, &::unlink};
  return table;
}

}  // namespace quillmar
