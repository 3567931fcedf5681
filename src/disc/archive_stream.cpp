#include "disc/archive_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/failures.h"

namespace quillmar {

namespace {
constexpr std::int64_t kSectorDataBytes = 2048;
}

TArchiveStream::TArchiveStream(const ArchiveLocation& location, ArchiveAccess access)
    : LastReadCut_(access.LastReadCut) {
  if (location.RealPath.empty()) throw EFileOpenError(location.Text);
  if (location.Form == ArchiveForm::File) {
    File_ = std::make_unique<TReadStream>(location.RealPath, location.Text, access);
    return;
  }
  // The image is held (locked) before its directory is read, as the archive file would be. A record is
  // read in many pieces that the frames split further: the track is read ahead in blocks.
  access.ReadAhead = true;
  auto image = std::make_unique<TReadStream>(location.RealPath, location.Text, access);
  Image_ = location.Image ? *location.Image : FindArchiveInImage(location.RealPath, location.Text);
  if (Image_->DataFile == location.RealPath) {
    File_ = std::move(image);
  } else {
    // A cue sheet stays held beside the track file that it names.
    File_ = std::make_unique<TReadStream>(Image_->DataFile, location.Text, access);
    HeldSheet_ = std::move(image);
  }
}

TArchiveStream::~TArchiveStream() = default;

void TArchiveStream::Seek(std::int64_t position) {
  Position_ = position;
  if (!Image_) File_->Seek(position);
}

std::size_t TArchiveStream::Read(void* buffer, std::size_t count) {
  if (!Image_) return File_->Read(buffer, count);
  bool imageCut = false;
  const std::size_t delivered = ReadFromImage(static_cast<std::uint8_t*>(buffer), count, imageCut);
  Position_ += static_cast<std::int64_t>(delivered);
  // Cut by the archive's end, or by the end of an image cut short: either way bytes are missing.
  if (LastReadCut_ != nullptr) *LastReadCut_ = delivered < count || imageCut;
  return delivered;
}

std::size_t TArchiveStream::ReadFromImage(std::uint8_t* buffer, std::size_t count, bool& imageCut) {
  if (Position_ < 0 || Position_ >= Image_->Size) return 0;
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::int64_t>(count, Image_->Size - Position_));
  std::size_t done = 0;
  while (done < wanted) {
    const std::int64_t position = Position_ + static_cast<std::int64_t>(done);
    const std::size_t inSector = static_cast<std::size_t>(
        std::min<std::int64_t>(kSectorDataBytes - position % kSectorDataBytes, wanted - done));
    File_->Seek(Image_->FilePosition(position));
    const std::size_t got = File_->Read(buffer + done, inSector);
    // The image ends before the archive does: the rest reads as zero, as a short archive's tail would.
    std::memset(buffer + done + got, 0, inSector - got);
    if (got < inSector) imageCut = true;
    done += inSector;
  }
  return wanted;
}

}  // namespace quillmar
