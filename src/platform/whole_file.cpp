/*
 * Moves a file's whole content between disk and a string in one call each way, with failure told
 * by the return value.
 */
#include "platform/whole_file.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/file_io.h"

namespace quillmar {

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const TFd fd(OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  char buffer[64 * 1024];
  for (;;) {
    const TIoResult got = ReadAll(fd.Get(), buffer, sizeof buffer);
    if (got.Error != 0) {
      bytes.clear();
      return false;
    }
    bytes.append(buffer, got.Done);
    // A short count without an error means the end of the file; a file of exactly 64 KiB takes a
    // second pass that gets 0 bytes.
    if (got.Done < sizeof buffer) return true;
  }
}

int WriteFileContent(const std::string& path, const std::string& bytes) {
  TFd fd(OpenFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.Valid()) return errno;
  const TIoResult written = WriteAll(fd.Get(), bytes.data(), bytes.size());
  if (written.Error != 0) return written.Error;
  // Some file systems report a failed write only at close.
  return fd.Close() ? 0 : errno;
}

}  // namespace quillmar
