#include "disc/archive_hold.h"

#include "platform/failures.h"

namespace quillmar {

TArchiveHold::TArchiveHold(const ArchiveLocation& location) : Location_(location) {
  if (location.RealPath.empty()) throw EFileOpenError(location.Text);
  const ArchiveAccess shared{ArchiveSharing::SharedRead};
  if (location.Form == ArchiveForm::File) {
    File_ = std::make_unique<TReadStream>(location.RealPath, location.Text, shared);
    Identity_ = File_->Identity();
  } else {
    // The image and its track file stay locked; an image is never written by import.
    Image_ = std::make_unique<TArchiveStream>(location, shared);
  }
}

TArchiveHold::~TArchiveHold() = default;

ArchiveAccess TArchiveHold::Access(ArchiveAccess access) const {
  access.Sharing = ArchiveSharing::SharedRead;
  access.SameFileAs = Identity_ ? &*Identity_ : nullptr;
  return access;
}

}  // namespace quillmar
