// The named temporary files of replacements: their names, which a later run recognises, and their removal
// when the program is stopped by SIGINT, SIGTERM or SIGHUP before it could remove them itself.
#pragma once

#include <string>

namespace quillmar {

// A fresh name for a temporary file beside target: ".TARGET.quillmar-PID-RANDOM.tmp", the target's name cut
// so that the whole stays within 255 bytes.
std::string TemporaryNameFor(const std::string& target);

// Records the temporary file name in the folder held open as folderFd, so that the signals above remove it.
// Returns the record to pass to ForgetTemporary, -1 when every record is in use (the file is then not
// removed on a signal). Never fails.
int RememberTemporary(int folderFd, const std::string& name);
void ForgetTemporary(int record);

// Brackets the making and remembering of a temporary file: SIGINT, SIGTERM and SIGHUP are held back from the
// calling thread meanwhile, and a handler that runs in another thread waits for the bracket to end before it
// removes what is remembered. Once a stopping signal has come, Stopping() is true and no file may be made.
// The first bracket sets up the handlers, for the signals whose handling is still the default.
class TTemporaryCreation {
 public:
  TTemporaryCreation();
  ~TTemporaryCreation();
  TTemporaryCreation(const TTemporaryCreation&) = delete;
  TTemporaryCreation& operator=(const TTemporaryCreation&) = delete;

  bool Stopping() const;

 private:
  unsigned char Saved_[128];  // the thread's earlier signal mask (a sigset_t)
};

// Removes the temporary files in the folder held open as folderFd that a run of this program left behind:
// names made by TemporaryNameFor whose process no longer runs. Returns how many were removed; never fails.
int RemoveStaleTemporaries(int folderFd);

}  // namespace quillmar
