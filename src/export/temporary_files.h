// The named temporary files of replacements: their names, which a later run recognises, and their removal
// when the program is stopped by SIGINT, SIGTERM or SIGHUP before it could remove them itself.
#pragma once

#include <string>

namespace quillmar {

// A fresh name for a temporary file beside target: ".TARGET.quillmar-PID-RANDOM.tmp", the target's name cut
// so that the whole stays within 255 bytes.
std::string TemporaryNameFor(const std::string& target);

// Records the temporary file name in the folder held open as folderFd, so that the signals above remove it;
// the first record sets up the handlers (for signals whose handling is still the default). Returns the
// record to pass to ForgetTemporary, -1 when every record is in use (the file is then not removed on a
// signal). Never fails.
int RememberTemporary(int folderFd, const std::string& name);
void ForgetTemporary(int record);

// Removes the temporary files in the folder held open as folderFd that a run of this program left behind:
// names made by TemporaryNameFor whose process no longer runs. Returns how many were removed; never fails.
int RemoveStaleTemporaries(int folderFd);

}  // namespace quillmar
