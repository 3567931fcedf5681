#include "import/record_memory_render.h"

#include "decode/render_record.h"

namespace quillmar {

void RenderRecordBytes(const TRecordBytes& record, int slot, TBitmap15& picture) {
  TBitmap15 sheet;
  // Only the delivered bytes: a read past them must find the end, as in the archive.
  RenderRecordFromMemory(record.Bytes.data(), static_cast<std::size_t>(record.Delivered), slot, sheet,
                         picture);
}

}  // namespace quillmar
