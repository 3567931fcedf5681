// TReplacementFile: a file written apart from its final name and put there only once it is whole, so that at
// every moment the name holds the earlier file or the whole new one, also when the program is killed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "platform/file_io.h"

namespace quillmar {

class TReplacementFile {
 public:
  // The file that the user named: symbolic links at the end of path are followed, so a link is kept and the
  // file it names is replaced. Fails with EFileCreateError(path) when the file can't be made in its folder.
  explicit TReplacementFile(const std::string& path);
  // The file name inside the folder held open as folderFd (kept open by the caller until this is gone),
  // never following a link there nor writing through one: a name taken by a symbolic link or by anything
  // but a regular file fails on Commit(), and a file with other hard links is replaced under this name
  // alone, its other names keeping the earlier content. displayPath names the file in messages. Fails with
  // EFileCreateError(displayPath).
  TReplacementFile(int folderFd, const std::string& name, const std::string& displayPath);
  // Removes what was written unless Commit() succeeded; the final name is then as it was.
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;

  // Appends all count bytes. Fails with EStreamWriteError when a write fails.
  void Write(const void* data, std::size_t count);
  struct TPiece {
    const void* Data;
    std::size_t Count;
  };
  // Appends the pieces in their order, in one system call where the system takes them whole. Fails as
  // Write.
  void Write(std::initializer_list<TPiece> pieces);
  // Puts the file under its final name: a new name is linked in, an existing regular file is replaced by a
  // rename (keeping its permission bits and, where allowed, its owner), or rewritten in place when its
  // folder takes no new files or, for the file that the user named, when it has several hard links (the
  // whole size reserved first). Fails with EStreamWriteError when the data can't be written or closed,
  // EFileCreateError(displayPath) when the name can't take the file (inside a folder: also a file with
  // other hard links in a folder that takes no new files).
  void Commit();

  const std::string& DisplayPath() const { return Path_; }

 private:
  void Create();
  void CreateNamedTemporary();
  int LinkUnnamedAs(const std::string& name);  // 0, or the errno of the failed link
  void CloseWritten();
  void ReplaceExisting();
  void RewriteInPlace(TFd& targetFd);  // closes targetFd
  void ForgetTemporaryName();  // the named temporary file is gone: no longer removed on a signal
  void Release();

  std::string Path_;   // as the caller named it, for messages
  int FolderFd_ = -1;  // the folder of the final name
  TFd OwnedFolder_;    // the same, where the file opened it itself
  bool KeepsHardLinks_ = false;  // the user named the file: its other names go on showing it
  std::string Name_;       // the final name inside the folder
  TFd Fd_;                 // the file being written: unnamed, or named TempName_
  std::string TempName_;   // the named temporary file inside the folder, while it exists
  int TempRecord_ = -1;    // its record for removal on a signal
  bool InMemory_ = false;  // the folder takes no new file: the data waits in Pending_ for an in-place write
  std::string Pending_;
  off_t Size_ = 0;  // bytes written
};

}  // namespace quillmar
