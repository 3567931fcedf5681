// Refusing a disc image for import: import writes only into an archive file.
#pragma once

#include <string>

#include "disc/archive_location.h"
#include "platform/failures.h"

namespace quillmar {

// An image file given for import: "ARCHIVE is a disc image; import writes only into an archive file:
// 'quillmar-cli extract' it first and import into the extracted ALL.DAT".
class EDiscImageImportError : public EFailure {
 public:
  explicit EDiscImageImportError(const std::string& archiveText);
};

// Fails with EDiscImageImportError when the archive lies inside a disc image (as the disc code recognises
// one, by its content), naming the image as the user gave it; with the image's open failure and its reason
// when the image can't be read.
void RefuseDiscImage(const ArchiveLocation& archive, const std::string& imageText);

}  // namespace quillmar
