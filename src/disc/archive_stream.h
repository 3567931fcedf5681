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
  // Opens the archive at location: the file itself, or the archive found in the image (see OpenImage),
  // whose files are then held as access says. Fails with EFileOpenError(location.Text) when a file can't
  // be opened or locked, and with the reason when the image holds no archive that can be read.
  explicit TArchiveStream(const ArchiveLocation& location, ArchiveAccess access = {});
  ~TArchiveStream();
  TArchiveStream(const TArchiveStream&) = delete;
  TArchiveStream& operator=(const TArchiveStream&) = delete;

  // Positions at an absolute byte position of the archive; a position past the end is allowed.
  void Seek(std::int64_t position);
  // Reads up to count bytes at the current position and advances by what was delivered; at or past the
  // archive's end it delivers what is there, possibly nothing. Inside an image, bytes of the archive that
  // lie past the end of an image cut short read as zero. Fails with EInOutError for an error of the medium,
  // and with EFileOpenError(location.Text, reason) for a part of the image that can't be decoded.
  std::size_t Read(void* buffer, std::size_t count);

  // The archive's place in its image; none for the archive file itself.
  const std::optional<TImageArchive>& Image() const { return Image_; }

 private:
  std::size_t ReadFromImage(std::uint8_t* buffer, std::size_t count, bool& imageCut);

  std::unique_ptr<TReadStream> File_;  // the archive file itself
  // Inside an image: the data track's medium, and the image's other files held beside it.
  std::unique_ptr<TImageMedium> Track_;
  std::vector<std::unique_ptr<TImageMedium>> Held_;
  std::optional<TImageArchive> Image_;
  std::string Text_;  // the archive's name in messages
  std::int64_t Position_ = 0;
  bool* LastReadCut_ = nullptr;  // see ArchiveAccess
};

}  // namespace quillmar
