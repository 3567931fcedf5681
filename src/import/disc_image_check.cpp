#include "import/disc_image_check.h"

namespace quillmar {

EDiscImageImportError::EDiscImageImportError(const std::string& archiveText)
    : EFailure(archiveText +
               " is a disc image; import writes only into an archive file: 'quillmar-cli extract' "
               "it first and import into the extracted ALL.DAT") {}

void RefuseDiscImage(const ArchiveLocation& archive, const std::string& imageText) {
  if (archive.Form != ArchiveForm::Image) return;
  // An image that can't be read says why: extracting it, as the refusal advises, would fail the same way.
  if (!archive.Image) FindArchiveInImage(archive.RealPath, archive.Text);
  throw EDiscImageImportError(imageText);
}

}  // namespace quillmar
