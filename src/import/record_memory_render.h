// Decoding record bytes held in memory with the very code that draws records from the archive.
#pragma once

#include "import/record_layout.h"
#include "platform/bitmap15.h"

namespace quillmar {

// Draws record (its bytes as the archive would deliver them) at slot 0 or 1 into picture, exactly as
// RenderRecord does from the archive.
void RenderRecordBytes(const TRecordBytes& record, int slot, TBitmap15& picture);

}  // namespace quillmar
