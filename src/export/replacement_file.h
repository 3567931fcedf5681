// TReplacementFile: a new file written beside its target and put in the target's place only once it is whole,
// so a write that fails part-way leaves the earlier file (or no file) where the user had it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quillmar {

class TReplacementFile {
 public:
  // Checks that path can be written (an existing file is opened for writing, without emptying it, and locked
  // exclusively; a symbolic link is followed to the file it names) and creates the temporary file in the
  // target's folder, locked exclusively. Fails with EFileCreateError(path) when either is not possible.
  explicit TReplacementFile(const std::string& path);
  // Removes the temporary file unless Commit() succeeded; the target is then as it was.
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // Appends all count bytes, through SysIo().Write. Fails with EStreamWriteError when a write fails.
  void Write(const void* data, std::size_t count);
  // Flushes the file to the medium and renames it over the target. Fails with EStreamWriteError when the
  // flush or the close fails, EFileCreateError(path) when the rename fails.
  void Commit();

 private:
  void Open();
  void CreateTemporary(bool replacing, mode_t mode, uid_t owner, gid_t group);
  void Release();  // closes both files and removes the temporary one, if it still exists

  std::string Path_;      // as the caller named it, for messages
  std::string Target_;    // the file that is replaced: Path_ with the symbolic links at its end followed
  std::string TempPath_;  // empty until the temporary file exists, and again once it has been renamed
  int TargetFd_ = -1;     // the existing target, held open and locked until it has been replaced
  int Fd_ = -1;           // the temporary file
};

}  // namespace quillmar
