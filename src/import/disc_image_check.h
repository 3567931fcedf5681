// Telling a disc image from an archive, so that import refuses to write into one.
#pragma once

#include <string>

#include "platform/failures.h"

namespace quillmar {

// An image file given for import: "ARCHIVE is a disc image; import writes only into an archive file:
// 'quillmar-cli extract' it first and import into the extracted ALL.DAT".
class EDiscImageImportError : public EFailure {
 public:
  explicit EDiscImageImportError(const std::string& archiveText);
};

// True when the file at realPath is a disc image: an ISO 9660 volume ("CD001" at byte 32769), raw 2352-byte
// sectors (the sync pattern 00 FF x 10 00 at byte 0) or a cue sheet (a FILE line among its first lines).
// A file that can't be read is no image (its open fails later with its own message).
bool IsDiscImage(const std::string& realPath);

// Fails with EDiscImageImportError when IsDiscImage(realPath).
void RefuseDiscImage(const std::string& realPath, const std::string& archiveText);

}  // namespace quillmar
