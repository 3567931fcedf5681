#include "cli/entry_picture.h"

#include <algorithm>
#include <ostream>

#include "catalog/entry_ref.h"
#include "cli/terminal_text.h"
#include "decode/render_record.h"
#include "export/bmp_writer.h"
#include "export/png_writer.h"
#include "import/archive_journal.h"
#include "platform/ascii_case.h"

namespace quillmar::cli {

PictureFormat FormatForPath(const std::string& path) {
  return EndsWithNoCase(path, ".png") ? PictureFormat::Png : PictureFormat::Bmp;
}

const char* ExtensionOf(PictureFormat format) {
  return format == PictureFormat::Png ? "png" : "bmp";
}

std::vector<std::int32_t> DrawEntry(const TArchiveHold& archive, std::string_view refCp932,
                                    TBitmap15& picture) {
  std::vector<std::int32_t> cut;
  DrawEntryRef(refCp932, [&](std::int32_t offset, int slot) {
    // The map is a record's last part and its last read: a map cut by the end of the archive is a cut
    // record. Reads beyond the record's own bytes (sheet rows past its tile data) don't count.
    bool mapCut = false;
    // The workers of one export read the held archive at the same time; read ahead, since a record is read
    // in many small pieces.
    RenderPicture(archive, offset, slot, picture,
                  ArchiveAccess{ArchiveSharing::SharedRead, /*ReadAhead=*/true, &mapCut});
    if (mapCut) cut.push_back(offset);
  });
  return cut;
}

void WarnAboutInterruptedImport(const ArchiveLocation& archive, std::ostream& err) {
  // An image is never imported into.
  if (archive.Form != ArchiveForm::File) return;
  const std::optional<std::string> journal = LeftJournalOf(archive.RealPath);
  if (!journal) return;
  err << "quillmar-cli: warning: "
      << Escaped("an import into " + archive.Text + " was cut short and left its journal " + *journal +
                 ", so " + archive.Text + " may hold a half-done import; run import to finish undoing it")
      << '\n';
}

std::string ReadPastEndWarning(const ArchiveLocation& archive, std::int32_t offset) {
  return "the record at offset " + std::to_string(offset) + " runs past the end of " + archive.Text +
         "; its missing bytes are drawn black";
}

EPictureWithoutPixels::EPictureWithoutPixels(const std::string& pathUtf8)
    : EFailure(pathUtf8 + ": the picture has no pixels; nothing was written") {}

void WritePicture(const TBitmap15& picture, TReplacementFile& file, PictureFormat format) {
  if (format == PictureFormat::Png) {
    WritePngFile(picture, file);
  } else {
    WriteBmpFile(picture, file);
  }
}

}  // namespace quillmar::cli
