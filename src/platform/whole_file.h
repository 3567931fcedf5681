// The whole content of a small file, read or written with plain calls.
#pragma once

#include <string>

namespace quillmar {

// Reads the file at path into bytes; false, with bytes empty, when it can't be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes bytes as the whole content of the file at path, made when missing (0666 less the umask) and cut to
// them when it is longer; 0, or the errno of the call that failed. Not a safe replacement: a program's own
// output for a tool, not the user's files (those go through the export's replacement file).
int WriteFileContent(const std::string& path, const std::string& bytes);

}  // namespace quillmar
