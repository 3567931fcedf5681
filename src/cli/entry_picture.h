// One entry's picture, drawn as the window draws it and written as BMP or PNG.
#pragma once

#include <string>

#include "disc/archive_location.h"
#include "platform/bitmap15.h"

namespace quillmar::cli {

enum class PictureFormat { Bmp, Png };

// PNG for a path ending in ".png" (in any case), else BMP.
PictureFormat FormatForPath(const std::string& path);

// The file name extension of a format, without the dot.
const char* ExtensionOf(PictureFormat format);

// Draws the reference refCp932 (as a catalogue writes it) from the archive into picture as the window does:
// a single record at slot 0, a pair left then right. Slot 0 repaints the whole picture, so what picture held
// before plays no part. Fails with
// EConvertError for a reference that is not one or two integers (drawing nothing) and with the failures of
// RenderRecord.
void DrawEntry(const ArchiveLocation& archive, const std::string& refCp932, TBitmap15& sheet,
               TBitmap15& picture);

// Writes picture to path in format: WriteBmpFile or WritePngFile, with their failures.
void WritePicture(const TBitmap15& picture, const std::string& path, PictureFormat format);

}  // namespace quillmar::cli
