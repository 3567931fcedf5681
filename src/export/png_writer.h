// WritePngFile: a picture as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/replacement_file.h"
#include "platform/bitmap15.h"
#include "platform/failures.h"

namespace quillmar {

// A picture without pixels, which a PNG file can't hold: "PATH: a picture without pixels can't be saved
// as PNG".
class EEmptyPngError : public EFailure {
 public:
  explicit EEmptyPngError(const std::string& pathUtf8);
};

// Writes picture to path as an 8-bit RGB PNG, each 5-bit channel widened to 8 bits (v << 3 | v >> 2). The
// file is complete when this returns; on failure the target is as it was. Fails with EEmptyPngError for a
// picture without pixels (nothing is touched), EFileCreateError(path) when the target can't be created or
// replaced, EStreamWriteError when a write fails part-way.
void WritePngFile(const TBitmap15& picture, const std::string& path);
// The same into file, which is committed; EEmptyPngError names file's display path.
void WritePngFile(const TBitmap15& picture, TReplacementFile& file);

// The bytes of the PNG file that WritePngFile writes for picture, which has pixels, for a writer that
// compares them or writes them twice (the gallery). Fails with std::bad_alloc when memory runs out.
std::vector<std::uint8_t> PngFileBytes(const TBitmap15& picture);

}  // namespace quillmar
