#include "disc/archive_stream.h"

#include <algorithm>
#include <cstring>

#include "disc/decoded_medium.h"
#include "platform/failures.h"

namespace quillmar {

namespace {

// A file held with its lock, read at any position through the stream's blocks read ahead.
class TStreamMedium final : public TImageMedium {
 public:
  explicit TStreamMedium(std::unique_ptr<TReadStream> stream) : Stream_(std::move(stream)), Size_(Stream_->Size()) {}

  std::int64_t Size() const override { return Size_; }
  // The stream delivers the file's bytes as they are: its blocks read ahead change only how they are read.
  int FileDescriptor() const override { return Stream_->Descriptor(); }

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    Stream_->Seek(position);
    std::size_t filled = 0;
    while (filled < count) {
      const std::size_t got = Stream_->Read(static_cast<char*>(buffer) + filled, count - filled);
      if (got == 0) break;
      filled += got;
    }
    return filled;
  }

 private:
  std::unique_ptr<TReadStream> Stream_;
  std::int64_t Size_;
};

}  // namespace

TArchiveStream::TArchiveStream(const ArchiveLocation& location, ArchiveAccess access)
    : Text_(location.Text), LastReadCut_(access.LastReadCut) {
  if (location.RealPath.empty()) throw EFileOpenError(location.Text);
  if (location.Form == ArchiveForm::File) {
    File_ = std::make_unique<TReadStream>(location.RealPath, location.Text, access);
    return;
  }
  // The image's files are held (locked) before its directory is read, as the archive file would be. A
  // record is read in many pieces that the frames split further: the track is read ahead in blocks.
  access.ReadAhead = true;
  access.LastReadCut = nullptr;
  const TMediumOpener open = [&access](const std::string& path, const std::string& displayName) {
    return std::make_unique<TStreamMedium>(std::make_unique<TReadStream>(path, displayName, access));
  };
  if (!location.Image) {
    TOpenedImage opened = OpenImage(location.RealPath, location.Text, open);
    Image_ = std::move(opened.Archive);
    Track_ = std::move(opened.Track);
    Held_ = std::move(opened.Held);
    return;
  }
  // Found ahead: the image is held, and the track's file opened as its content shows it.
  Image_ = *location.Image;
  std::unique_ptr<TImageMedium> image = open(location.RealPath, location.Text);
  if (Image_->DataFile == location.RealPath) {
    Track_ = DecodeFile(std::move(image), location.RealPath).Medium;
  } else {
    Held_.push_back(std::move(image));
    Track_ = DecodeFile(open(Image_->DataFile, location.Text), Image_->DataFile).Medium;
  }
}

TArchiveStream::~TArchiveStream() = default;

void TArchiveStream::Seek(std::int64_t position) {
  Position_ = position;
  if (!Image_) File_->Seek(position);
}

std::size_t TArchiveStream::Read(void* buffer, std::size_t count) {
  if (!Image_) return File_->Read(buffer, count);
  // Nothing asked, nothing learnt: the last read's word on a cut stands, as for the archive file.
  if (count == 0) return 0;
  bool imageCut = false;
  std::size_t delivered = 0;
  try {
    delivered = ReadFromImage(static_cast<std::uint8_t*>(buffer), count, imageCut);
  } catch (const EImageUnreadable& unreadable) {
    // A part of the image that can't be decoded (a damaged hunk of a CHD) fails as the image would have
    // failed to open, with the reason.
    throw EFileOpenError(Text_, unreadable.what());
  }
  Position_ += static_cast<std::int64_t>(delivered);
  // Cut by the archive's end, or by the end of an image cut short: either way bytes are missing.
  if (LastReadCut_ != nullptr) *LastReadCut_ = delivered < count || imageCut;
  return delivered;
}

std::size_t TArchiveStream::ReadFromImage(std::uint8_t* buffer, std::size_t count, bool& imageCut) {
  if (Position_ < 0 || Position_ >= Image_->Size) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(count, Image_->Size - Position_));
  const TTrackPlace& place = Image_->Place;
  std::size_t done = 0;
  std::int64_t extentStart = 0;  // the archive's position of the extent's first byte
  auto extent = Image_->Extents.begin();
  while (done < wanted) {
    const std::int64_t position = Position_ + static_cast<std::int64_t>(done);
    while (position >= extentStart + extent->Bytes) extentStart += (extent++)->Bytes;
    const std::int64_t inExtent = position - extentStart;
    const std::size_t inSector = static_cast<std::size_t>(std::min<std::int64_t>(
        {kSectorDataBytes - inExtent % kSectorDataBytes, extent->Bytes - inExtent,
         static_cast<std::int64_t>(wanted - done)}));
    const std::int64_t at = place.Start + (extent->Sector + inExtent / kSectorDataBytes) * place.Layout.FrameBytes +
                            place.Layout.DataStart + inExtent % kSectorDataBytes;
    const std::size_t readable =
        static_cast<std::size_t>(std::clamp<std::int64_t>(Image_->ReadableEnd - at, 0, inSector));
    const std::size_t got = readable == 0 ? 0 : Track_->ReadAt(at, buffer + done, readable);
    // The image ends before the archive does: the rest reads as zero, as a short archive's tail would.
    std::memset(buffer + done + got, 0, inSector - got);
    if (got < inSector) imageCut = true;
    done += inSector;
  }
  return wanted;
}

}  // namespace quillmar
