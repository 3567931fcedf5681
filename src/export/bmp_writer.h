// WriteBmpFile: a picture as an uncompressed 16-bit Windows bitmap file.
#pragma once

#include <string>

#include "export/replacement_file.h"
#include "platform/bitmap15.h"

namespace quillmar {

// Writes picture to path as a 16-bit BMP (54 header bytes, rows bottom-up), or as a file of 0 bytes when
// the picture has no pixels. The file is complete when this returns; on failure the target is as it was.
// Fails with EFileCreateError(path) when the target can't be created or written, EStreamWriteError when a
// write fails part-way.
void WriteBmpFile(const TBitmap15& picture, const std::string& path);
// The same into file, which is committed: the failures of TReplacementFile::Write and Commit.
void WriteBmpFile(const TBitmap15& picture, TReplacementFile& file);

}  // namespace quillmar
