#include "disc/decoded_medium.h"

#include <sys/stat.h>

#include <cstdint>
#include <mutex>

namespace quillmar {

namespace {

// A decoded medium read by several readers, one read at a time (a CHD's hunk cache is one store).
class TSharedMedium {
 public:
  explicit TSharedMedium(std::unique_ptr<TImageMedium> medium) : Medium_(std::move(medium)) {}
  std::int64_t Size() const { return Medium_->Size(); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) {
    const std::lock_guard<std::mutex> hold(Mutex_);
    return Medium_->ReadAt(position, buffer, count);
  }

 private:
  std::mutex Mutex_;
  std::unique_ptr<TImageMedium> Medium_;
};

// One reader's view of a shared decoded medium, holding the reader's own open of the file.
class TSharedView final : public TImageMedium {
 public:
  TSharedView(std::unique_ptr<TImageMedium> file, std::shared_ptr<TSharedMedium> shared)
      : File_(std::move(file)), Shared_(std::move(shared)) {}
  std::int64_t Size() const override { return Shared_->Size(); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    return Shared_->ReadAt(position, buffer, count);
  }

 private:
  std::unique_ptr<TImageMedium> File_;
  std::shared_ptr<TSharedMedium> Shared_;
};

// What a file is, as far as the cache can tell: a file replaced or rewritten is decoded anew.
struct TFileIdentity {
  std::string Path;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  std::int64_t ModifiedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};

std::optional<TFileIdentity> IdentityOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return TFileIdentity{path, info.st_dev, info.st_ino, info.st_size,
                       std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

struct TCacheEntry {
  TFileIdentity Identity;
  std::shared_ptr<TSharedMedium> Medium;
  std::optional<std::vector<TContainerTrack>> ChdTracks;
};

// The decoding of the file at path, when its content is one that is decoded: its medium and a CHD's
// tracks. None for a file that is read as it stands.
std::optional<std::pair<std::unique_ptr<TImageMedium>, std::optional<std::vector<TContainerTrack>>>> Decode(
    TImageMedium& file, const std::string& path, DecodeExtent extent) {
  (void)file;
  (void)path;
  (void)extent;
  return std::nullopt;
}

}  // namespace

TDecodedFile DecodeFile(std::unique_ptr<TImageMedium> file, const std::string& path, DecodeExtent extent) {
  static std::mutex cacheMutex;
  static std::optional<TCacheEntry> cache;  // the file decoded last, for the readers that follow
  const std::optional<TFileIdentity> identity = IdentityOf(path);
  {
    const std::lock_guard<std::mutex> hold(cacheMutex);
    if (identity && cache && cache->Identity == *identity) {
      return TDecodedFile{std::make_unique<TSharedView>(std::move(file), cache->Medium), cache->ChdTracks};
    }
  }
  auto decoded = Decode(*file, path, extent);
  if (!decoded) return TDecodedFile{std::move(file), std::nullopt};
  if (extent == DecodeExtent::Start || !identity) {
    return TDecodedFile{std::move(decoded->first), std::move(decoded->second)};
  }
  auto shared = std::make_shared<TSharedMedium>(std::move(decoded->first));
  const std::lock_guard<std::mutex> hold(cacheMutex);
  cache = TCacheEntry{*identity, shared, decoded->second};
  return TDecodedFile{std::make_unique<TSharedView>(std::move(file), shared), std::move(decoded->second)};
}

}  // namespace quillmar
