// One entry's picture, drawn as the window draws it and written as BMP or PNG.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/archive_hold.h"
#include "disc/archive_location.h"
#include "export/replacement_file.h"
#include "platform/bitmap15.h"
#include "platform/failures.h"

namespace quillmar::cli {

enum class PictureFormat { Bmp, Png };

// PNG for a path ending in ".png" (in any case), else BMP.
PictureFormat FormatForPath(const std::string& path);

// The file name extension of a format, without the dot.
const char* ExtensionOf(PictureFormat format);

// Draws the reference refCp932 (as a catalogue writes it) from the archive held into picture as the window
// does:
// a single record at slot 0, a pair left then right. Slot 0 repaints the whole picture, so what picture held
// before plays no part. Fails with
// EConvertError for a reference that is not one or two integers (drawing nothing) and with the failures of
// RenderRecord. Returns the offsets of the records that were read past the end of the archive (their
// missing bytes drawn black). Each cell's tile is drawn straight into the picture: no tile sheet is made.
std::vector<std::int32_t> DrawEntry(const TArchiveHold& archive, std::string_view refCp932,
                                    TBitmap15& picture);

// The warning, on err, while the journal of an interrupted import lies beside the archive (or its mark
// names one): the pictures read may be half old, half new.
void WarnAboutInterruptedImport(const ArchiveLocation& archive, std::ostream& err);

// The warning for a record read past the end of the archive (without the program's prefix).
std::string ReadPastEndWarning(const ArchiveLocation& archive, std::int32_t offset);

// A picture without pixels, which the command line never writes: "PATH: the picture has no pixels; nothing
// was written".
class EPictureWithoutPixels : public EFailure {
 public:
  explicit EPictureWithoutPixels(const std::string& pathUtf8);
};

// Writes picture into file in format (committing it): WriteBmpFile or WritePngFile, with their failures.
void WritePicture(const TBitmap15& picture, TReplacementFile& file, PictureFormat format);

}  // namespace quillmar::cli
