// TReplacementFile: a file written beside its target and put in the target's place only once it is whole, so
// a write that fails part-way leaves the earlier file where the user had it; where there is no earlier file,
// the new one is written in place and removed again when it can't be written whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace quillmar {

class TReplacementFile {
 public:
  // Checks that path can be written (an existing file is opened for writing, without emptying it, and locked
  // exclusively; a symbolic link is followed to the file it names) and creates the temporary file in the
  // target's folder (or, without an earlier file, the file itself), locked exclusively. Fails with
  // EFileCreateError(path) when either is not possible.
  explicit TReplacementFile(const std::string& path);
  // Removes the file written unless Commit() succeeded; the target is then as it was.
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // Appends all count bytes, through SysIo().Write. Fails with EStreamWriteError when a write fails.
  void Write(const void* data, std::size_t count);
  // Closes the file and renames it over the target. Fails with EStreamWriteError when the close fails,
  // EFileCreateError(path) when the rename fails.
  void Commit();

 private:
  void Open();
  void CreateNew();
  void CreateTemporary(bool replacing, mode_t mode, uid_t owner, gid_t group);
  void Release();  // closes both files and removes the temporary one, if it still exists

  std::string Path_;      // as the caller named it, for messages
  std::string Target_;    // the file that is replaced: Path_ with the symbolic links at its end followed
  std::string TempPath_;  // the file being written until it is committed (the target itself when new)
  int TargetFd_ = -1;     // the existing target, held open and locked until it has been replaced
  int Fd_ = -1;           // the temporary file
};

}  // namespace quillmar
