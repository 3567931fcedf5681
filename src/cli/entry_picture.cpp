#include "cli/entry_picture.h"

#include <algorithm>
#include <cctype>

#include "catalog/entry_ref.h"
#include "decode/render_record.h"
#include "export/bmp_writer.h"
#include "export/png_writer.h"

namespace quillmar::cli {

PictureFormat FormatForPath(const std::string& path) {
  static constexpr std::string_view kPng = ".png";
  if (path.size() < kPng.size()) return PictureFormat::Bmp;
  const bool png =
      std::equal(kPng.begin(), kPng.end(), path.end() - static_cast<std::ptrdiff_t>(kPng.size()),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  return png ? PictureFormat::Png : PictureFormat::Bmp;
}

const char* ExtensionOf(PictureFormat format) {
  return format == PictureFormat::Png ? "png" : "bmp";
}

void DrawEntry(const ArchiveLocation& archive, const std::string& refCp932, TBitmap15& sheet,
               TBitmap15& picture) {
  DrawEntryRef(refCp932, [&](std::int32_t offset, int slot) {
    // Shared: the workers of one export read the archive at the same time; read ahead, since a record is
    // read in many small pieces.
    RenderRecord(archive, offset, slot, sheet, picture,
                 ArchiveAccess{ArchiveSharing::SharedRead, /*ReadAhead=*/true});
  });
}

void WritePicture(const TBitmap15& picture, const std::string& path, PictureFormat format) {
  if (format == PictureFormat::Png) {
    WritePngFile(picture, path);
  } else {
    WriteBmpFile(picture, path);
  }
}

}  // namespace quillmar::cli
