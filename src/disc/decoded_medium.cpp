#include "disc/decoded_medium.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "disc/chd_image.h"
#include "disc/compressed_image.h"
#include "disc/image_container.h"
#include "platform/failures.h"
#include "platform/file_io.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

// One reader's view of a CHD's frames, which every reader shares, holding the reader's own open of the file.
class TSharedView final : public TImageMedium {
 public:
  TSharedView(std::unique_ptr<TImageMedium> file, std::shared_ptr<TChdFrames> shared)
      : File_(std::move(file)), Frames_(std::move(shared)) {}
  std::int64_t Size() const override { return Frames_.Size(); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    return Frames_.ReadAt(position, buffer, count);
  }

 private:
  std::unique_ptr<TImageMedium> File_;
  TChdFramesReader Frames_;
};

// The state of the open file that file reads; none for a medium of anything else, which is never known
// again by what lies at a path.
std::optional<struct stat> StateOf(const TImageMedium& file) {
  struct stat info;
  const int fd = file.FileDescriptor();
  if (fd < 0 || SysIo().Fstat(fd, &info) != 0) return std::nullopt;
  return info;
}

// A medium of its own on the file that file reads, for what is decoded from it and kept past this reader,
// so that a file put at path meanwhile is never read in its place: an open of its own, which leaves the
// reader's lock to the reader, while path still names that file, else a second descriptor of the reader's
// open.
std::unique_ptr<TImageMedium> SameFileAgain(const TImageMedium& file, const std::optional<struct stat>& state,
                                            const std::string& path) {
  const int fd = file.FileDescriptor();
  if (fd < 0 || !state) return OpenFileMedium(path, path);
  TFd again(OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info;
  if (!again.Valid() || SysIo().Fstat(again.Get(), &info) != 0 || info.st_dev != state->st_dev ||
      info.st_ino != state->st_ino) {
    again.Reset(SysDuplicate(fd));
    if (!again.Valid()) throw EInOutError::FromErrno(errno);
  }
  return AdoptFileMedium(again.Release(), file.Size());
}

struct TCacheEntry {
  std::string Identity;  // FileStateIdentity: a file replaced or rewritten is decoded anew
  std::shared_ptr<TChdFrames> Medium;
  std::optional<std::vector<TContainerTrack>> ChdTracks;
};

// A medium read through another, with the reader's own open of the file (and its lock) held beside it.
class THeldMedium final : public TImageMedium {
 public:
  THeldMedium(std::unique_ptr<TImageMedium> file, std::unique_ptr<TImageMedium> medium)
      : File_(std::move(file)), Medium_(std::move(medium)) {}
  std::int64_t Size() const override { return Medium_->Size(); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    return Medium_->ReadAt(position, buffer, count);
  }

 private:
  std::unique_ptr<TImageMedium> File_;
  std::unique_ptr<TImageMedium> Medium_;
};

}  // namespace

TDecodedFile DecodeFile(std::unique_ptr<TImageMedium> file, const std::string& path) {
  static std::mutex cacheMutex;
  static std::optional<TCacheEntry> cache;  // the CHD opened last, for the readers that follow
  // The file found last to be neither compressed nor a CHD: its readers read it as it is, without its first
  // bytes read again (a reader reads ahead, so a look at them fills a block of its own).
  static std::optional<std::string> plainFile;
  const auto cached = [&](const std::optional<std::string>& identity) -> std::optional<TDecodedFile> {
    const std::lock_guard<std::mutex> hold(cacheMutex);
    if (!identity || !cache || cache->Identity != *identity) return std::nullopt;
    return TDecodedFile{std::make_unique<TSharedView>(std::move(file), cache->Medium), cache->ChdTracks};
  };
  // Every record that an export reads opens the file again: the CHD opened last is known by the identity
  // of the file that this reader opened, without its first bytes read once more.
  const std::optional<struct stat> state = StateOf(*file);
  const std::optional<std::string> identity =
      state ? std::optional<std::string>(FileStateIdentity(*state)) : std::nullopt;
  if (std::optional<TDecodedFile> decoded = cached(identity)) return std::move(*decoded);
  if (identity) {
    const std::lock_guard<std::mutex> hold(cacheMutex);
    if (plainFile == identity) return TDecodedFile{std::move(file), std::nullopt};
  }

  std::array<std::uint8_t, 16> start{};
  const std::size_t got = file->ReadAt(0, start.data(), start.size());
  if (const TCompression compression = CompressionOf(start.data(), got); compression != TCompression::None) {
    // The unpacked image is kept by OpenDecompressed for the opens that follow.
    std::unique_ptr<TImageMedium> unpacked =
        OpenDecompressed(SameFileAgain(*file, state, path), identity.value_or(std::string()));
    return TDecodedFile{std::make_unique<THeldMedium>(std::move(file), std::move(unpacked)), std::nullopt,
                        compression};
  }
  if (!LooksLikeChd(start.data(), got)) {
    if (identity) {
      const std::lock_guard<std::mutex> hold(cacheMutex);
      plainFile = identity;
    }
    return TDecodedFile{std::move(file), std::nullopt};
  }

  TChdImage chd = OpenChd(SameFileAgain(*file, state, path));
  std::shared_ptr<TChdFrames> shared = std::move(chd.Frames);
  if (identity) {
    const std::lock_guard<std::mutex> hold(cacheMutex);
    cache = TCacheEntry{*identity, shared, chd.Tracks};
  }
  return TDecodedFile{std::make_unique<TSharedView>(std::move(file), shared), std::move(chd.Tracks)};
}

}  // namespace quillmar
