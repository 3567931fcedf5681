// The whole content of a small file, read with plain reads.
#pragma once

#include <string>

namespace quillmar {

// Reads the file at path into bytes; false, with bytes empty, when it can't be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace quillmar
