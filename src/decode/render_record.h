// The reading of one image record and its composition into the picture: the body of the window's RF.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bitmap15.h"

namespace quillmar {

// Reads the image record at offset of the archive at archiveRealPath, decodes its tile sheet into sheet
// and composes its picture into picture at slot 0 (alone, or the left half of a pair) or 1 (the right half,
// beside what picture held). archivePathText ("q:\ALL.DAT") names the archive in messages.
// Fails, with sheet and picture unchanged, with EOffsetError for a negative offset (before the archive is
// opened), EFileOpenError when the archive can't be opened, EInOutError when a read fails.
void RenderRecord(const std::string& archiveRealPath, const std::string& archivePathText, std::int32_t offset,
                  int slot, TBitmap15& sheet, TBitmap15& picture);

}  // namespace quillmar
