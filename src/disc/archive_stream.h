// TArchiveStream: the archive's bytes, read from the archive file itself or from inside a disc image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "disc/archive_location.h"
#include "disc/disc_image.h"
#include "platform/read_stream.h"

namespace quillmar {

class TArchiveStream {
 public:
  // Opens the archive at location: the file itself, or the archive found in the image (see
  // FindArchiveInImage), whose track file is then held as access says. Fails with
  // EFileOpenError(location.Text) when the file can't be opened or locked, or the image holds no archive.
  explicit TArchiveStream(const ArchiveLocation& location, ArchiveAccess access = {});
  ~TArchiveStream();
  TArchiveStream(const TArchiveStream&) = delete;
  TArchiveStream& operator=(const TArchiveStream&) = delete;

  // Positions at an absolute byte position of the archive; a position past the end is allowed.
  void Seek(std::int64_t position);
  // Reads up to count bytes at the current position and advances by what was delivered; at or past the
  // archive's end it delivers what is there, possibly nothing. Inside an image, bytes of the archive that
  // lie past the end of an image cut short read as zero. Fails with EInOutError for an error of the medium.
  std::size_t Read(void* buffer, std::size_t count);

 private:
  std::size_t ReadFromImage(std::uint8_t* buffer, std::size_t count, bool& imageCut);

  std::unique_ptr<TReadStream> File_;       // the archive, or the image's track file
  std::unique_ptr<TReadStream> HeldSheet_;  // the cue sheet that names the track file
  std::optional<TImageArchive> Image_;
  std::int64_t Position_ = 0;
  bool* LastReadCut_ = nullptr;  // see ArchiveAccess
};

}  // namespace quillmar
