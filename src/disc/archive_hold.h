// TArchiveHold: the archive held open with the shared lock for the whole run of a reading command, from
// its first read to its last, so that no import writes it meanwhile and every read of the run meets the
// same file.
#pragma once

#include <memory>
#include <optional>

#include "disc/archive_location.h"
#include "disc/archive_stream.h"
#include "platform/read_stream.h"

namespace quillmar {

class TArchiveHold {
 public:
  // Opens the archive at location and takes the shared lock: the archive file itself, or an image's file
  // and its track file. Fails as TArchiveStream does: EFileOpenError(location.Text), with
  // kHeldByAnotherReason while an import holds it.
  explicit TArchiveHold(const ArchiveLocation& location);
  ~TArchiveHold();
  TArchiveHold(const TArchiveHold&) = delete;
  TArchiveHold& operator=(const TArchiveHold&) = delete;

  const ArchiveLocation& Location() const { return Location_; }
  // access for a further open of the archive during the run: shared, and for an archive file the file
  // held, whatever its name leads to by then.
  ArchiveAccess Access(ArchiveAccess access) const;
  // The archive file held, for readers that read it through this one open (TReadStream's reader of another's
  // open); none when the archive lies inside an image, which is opened again for every read.
  const TReadStream* HeldFile() const { return File_.get(); }

 private:
  ArchiveLocation Location_;
  std::unique_ptr<TReadStream> File_;      // the archive file
  std::unique_ptr<TArchiveStream> Image_;  // or the image that holds it
  std::optional<TFileIdentity> Identity_;
};

}  // namespace quillmar
