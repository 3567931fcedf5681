#include "disc/compressed_image.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "disc/image_container.h"
#include "platform/failures.h"
#include "platform/file_io.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
constexpr std::size_t kOutputBytes = 256 * 1024;
#ifdef QUILLMAR_FUZZ_UNPACK_BYTES
// The fuzzing build bounds what a stream unpacks to (its seeds unpack to less), so that a mutated stream
// that unpacks to gigabytes does not take the target's time.
constexpr std::uint64_t kMaxUnpackedBytes = QUILLMAR_FUZZ_UNPACK_BYTES;
constexpr const char* kTooLarge = "it unpacks to more than the fuzzing build's bound";
#else
// A dual-layer DVD holds 8.5 GB; a stream that unpacks to more is refused before it fills the temporary
// folder.
constexpr std::uint64_t kMaxUnpackedBytes = 10ULL * 1024 * 1024 * 1024;
constexpr const char* kTooLarge = "it unpacks to more than 10 GiB, more than a disc holds";
#endif
// A stream that unpacks to no more is kept in memory; a larger one goes to a temporary file.
constexpr std::size_t kInMemoryBytes = 1024 * 1024;
// xz's largest preset needs a 64 MiB dictionary; a stream that asks for far more is refused, not obeyed.
constexpr std::uint64_t kXzMemoryLimit = 512ULL * 1024 * 1024;

// A compressed stream decoded from its start, piece by piece.
class TStreamDecoder {
 public:
  explicit TStreamDecoder(TImageMedium& file) : File_(file), Input_(kInputBytes) {}
  virtual ~TStreamDecoder() = default;
  TStreamDecoder(const TStreamDecoder&) = delete;
  TStreamDecoder& operator=(const TStreamDecoder&) = delete;

  // Starts again at the stream's first byte.
  virtual void Restart() = 0;
  // Decodes up to count bytes; fewer only at the stream's end, none after it. Fails with EImageUnreadable
  // when the stream is damaged or cut short.
  virtual std::size_t Produce(std::uint8_t* out, std::size_t count) = 0;

 protected:
  // The next piece of the file; empty at its end.
  std::size_t Refill() {
    const std::size_t got = File_.ReadAt(FilePosition_, Input_.data(), Input_.size());
    FilePosition_ += static_cast<std::int64_t>(got);
    return got;
  }

  TImageMedium& File_;
  std::vector<std::uint8_t> Input_;
  std::int64_t FilePosition_ = 0;
};

// gzip through zlib: every member in turn (a file may hold several, as concatenated .gz files do), each
// member's CRC-32 and length checked at its end; zero bytes after the last are padding.
class TGzipDecoder final : public TStreamDecoder {
 public:
  explicit TGzipDecoder(TImageMedium& file) : TStreamDecoder(file) { Restart(); }
  ~TGzipDecoder() override { inflateEnd(&Stream_); }

  void Restart() override {
    inflateEnd(&Stream_);
    Stream_ = z_stream{};
    if (inflateInit2(&Stream_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    FilePosition_ = 0;
    Ended_ = false;
  }

  std::size_t Produce(std::uint8_t* out, std::size_t count) override {
    if (Ended_) return 0;
    Stream_.next_out = out;
    Stream_.avail_out = static_cast<uInt>(count);
    while (Stream_.avail_out > 0) {
      if (Stream_.avail_in == 0 && !Fill()) {
        throw EImageUnreadable("the gzip stream is cut short (its file ends at " +
                               std::to_string(File_.Size()) + " bytes)");
      }
      const int result = inflate(&Stream_, Z_NO_FLUSH);
      if (result == Z_STREAM_END) {
        if (!NextMemberFollows()) {
          Ended_ = true;
          break;
        }
        inflateReset(&Stream_);
      } else if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
        throw EImageUnreadable("the gzip stream is damaged at byte " + std::to_string(InputPosition()) +
                               " (" + (Stream_.msg != nullptr ? Stream_.msg : "not deflate") + ")");
      }
    }
    return count - Stream_.avail_out;
  }

 private:
  bool Fill() {
    const std::size_t got = Refill();
    Stream_.next_in = Input_.data();
    Stream_.avail_in = static_cast<uInt>(got);
    return got != 0;
  }
  std::int64_t InputPosition() const { return FilePosition_ - static_cast<std::int64_t>(Stream_.avail_in); }

  // After a member: another member, or zero bytes to the file's end; anything else is refused.
  bool NextMemberFollows() {
    if (Stream_.avail_in == 0 && !Fill()) return false;
    if (Stream_.next_in[0] == 0x1F) return true;
    do {
      for (uInt i = 0; i < Stream_.avail_in; ++i) {
        if (Stream_.next_in[i] != 0) {
          throw EImageUnreadable("the gzip file holds other bytes after its stream (at byte " +
                                 std::to_string(InputPosition() + i) + ")");
        }
      }
      Stream_.avail_in = 0;
    } while (Fill());
    return false;
  }

  z_stream Stream_{};
  bool Ended_ = false;
};

// xz through liblzma: every stream of the file and the padding between them, each block's check verified.
class TXzDecoder final : public TStreamDecoder {
 public:
  explicit TXzDecoder(TImageMedium& file) : TStreamDecoder(file) { Restart(); }
  ~TXzDecoder() override { lzma_end(&Stream_); }

  void Restart() override {
    lzma_end(&Stream_);
    Stream_ = LZMA_STREAM_INIT;
    const lzma_ret result =
        lzma_stream_decoder(&Stream_, kXzMemoryLimit, LZMA_CONCATENATED | LZMA_TELL_UNSUPPORTED_CHECK);
    if (result != LZMA_OK) throw std::bad_alloc();
    FilePosition_ = 0;
    FileEnded_ = false;
    Ended_ = false;
  }

  std::size_t Produce(std::uint8_t* out, std::size_t count) override {
    if (Ended_) return 0;
    Stream_.next_out = out;
    Stream_.avail_out = count;
    while (Stream_.avail_out > 0) {
      if (Stream_.avail_in == 0 && !FileEnded_) {
        const std::size_t got = Refill();
        Stream_.next_in = Input_.data();
        Stream_.avail_in = got;
        FileEnded_ = got == 0;
      }
      const lzma_ret result = lzma_code(&Stream_, FileEnded_ ? LZMA_FINISH : LZMA_RUN);
      if (result == LZMA_OK) continue;
      if (result == LZMA_STREAM_END) {
        Ended_ = true;
        break;
      }
      Fail(result);
    }
    return count - Stream_.avail_out;
  }

 private:
  [[noreturn]] void Fail(lzma_ret result) {
    const std::string at = std::to_string(FilePosition_ - static_cast<std::int64_t>(Stream_.avail_in));
    switch (result) {
      case LZMA_MEM_ERROR:
        throw std::bad_alloc();
      case LZMA_BUF_ERROR:
        throw EImageUnreadable("the xz stream is cut short (its file ends at " +
                               std::to_string(File_.Size()) + " bytes)");
      case LZMA_MEMLIMIT_ERROR:
        throw EImageUnreadable("the xz stream needs more than 512 MiB of memory to decode");
      case LZMA_OPTIONS_ERROR:
        throw EImageUnreadable("the xz stream uses options that are not read (at byte " + at + ")");
      case LZMA_UNSUPPORTED_CHECK:
        throw EImageUnreadable("the xz stream has an integrity check of a kind that is not read");
      default:
        throw EImageUnreadable("the xz stream is damaged at byte " + at);
    }
  }

  lzma_stream Stream_ = LZMA_STREAM_INIT;
  bool FileEnded_ = false;
  bool Ended_ = false;
};

std::unique_ptr<TStreamDecoder> MakeDecoder(TImageMedium& file) {
  std::array<std::uint8_t, 6> start{};
  switch (CompressionOf(start.data(), file.ReadAt(0, start.data(), start.size()))) {
    case TCompression::Gzip:
      return std::make_unique<TGzipDecoder>(file);
    case TCompression::Xz:
      return std::make_unique<TXzDecoder>(file);
    case TCompression::None:
      break;
  }
  throw EImageUnreadable("it is neither a gzip nor an xz stream");
}

// An unnamed file of the temporary folder, or a named one removed at once where the file system has no
// unnamed files. Fails with EImageUnreadable.
int OpenTemporaryFile(const std::string& folder) {
  const int fd = OpenFile(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    throw EImageUnreadable("it can't be unpacked into the temporary folder " + folder + " (" +
                           std::strerror(errno) + ")");
  }
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + "/quillmar-unpacked-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++) + "-" + std::to_string(random());
    const int named = OpenFile(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (named >= 0) {
      SysIo().Unlink(path.c_str());
      return named;
    }
    if (errno != EEXIST) break;
  }
  throw EImageUnreadable("it can't be unpacked into the temporary folder " + folder + " (" +
                         std::strerror(errno) + ")");
}

// The whole stream, decoded piece by piece into put(bytes, count); refused with tooLarge once it passes
// maxBytes.
template <typename TPut>
std::uint64_t DecodeWhole(TImageMedium& file, std::uint64_t maxBytes, const char* tooLarge, TPut&& put) {
  std::unique_ptr<TStreamDecoder> decoder = MakeDecoder(file);
  std::vector<std::uint8_t> piece(kOutputBytes);
  std::uint64_t size = 0;
  while (const std::size_t got = decoder->Produce(piece.data(), piece.size())) {
    size += got;
    if (size > maxBytes) throw EImageUnreadable(tooLarge);
    put(piece.data(), got);
  }
  return size;
}

// Bytes written whole to fd; fails with EImageUnreadable.
void WriteWhole(int fd, const std::uint8_t* bytes, std::size_t count, const std::string& folder) {
  const TIoResult put = WriteAll(fd, bytes, count);
  if (put.Error != 0) {
    throw EImageUnreadable("it can't be unpacked into the temporary folder " + folder + " (" +
                           std::strerror(put.Error) + ")");
  }
}

// An image unpacked: in memory (Bytes) when small, else in a temporary file (Fd).
struct TUnpacked {
  std::shared_ptr<const std::string> Bytes;
  int Fd = -1;
  std::int64_t Size = 0;
};

// The bytes of an image unpacked in memory, shared by every medium on them.
class TSharedBytesMedium final : public TImageMedium {
 public:
  explicit TSharedBytesMedium(std::shared_ptr<const std::string> bytes) : Bytes_(std::move(bytes)) {}
  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes_->size()); }
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    if (position < 0 || position >= Size()) return 0;
    const auto from = static_cast<std::size_t>(position);
    const std::size_t part = std::min(count, Bytes_->size() - from);
    std::memcpy(buffer, Bytes_->data() + from, part);
    return part;
  }

 private:
  std::shared_ptr<const std::string> Bytes_;
};

// The whole stream decoded: into memory while it is small, into a temporary file once it passes
// kInMemoryBytes.
TUnpacked UnpackWhole(TImageMedium& file) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string held;
  TUnpacked unpacked;
  try {
    unpacked.Size = static_cast<std::int64_t>(
        DecodeWhole(file, kMaxUnpackedBytes, kTooLarge, [&](const std::uint8_t* bytes, std::size_t count) {
          if (unpacked.Fd < 0 && held.size() + count <= kInMemoryBytes) {
            held.append(reinterpret_cast<const char*>(bytes), count);
            return;
          }
          if (unpacked.Fd < 0) {
            unpacked.Fd = OpenTemporaryFile(folder);
            WriteWhole(unpacked.Fd, reinterpret_cast<const std::uint8_t*>(held.data()), held.size(), folder);
            std::string().swap(held);
          }
          WriteWhole(unpacked.Fd, bytes, count, folder);
        }));
  } catch (...) {
    if (unpacked.Fd >= 0) CloseFile(unpacked.Fd);
    throw;
  }
  if (unpacked.Fd < 0) unpacked.Bytes = std::make_shared<const std::string>(std::move(held));
  return unpacked;
}

// A medium of its own on an unpacked image, so that whoever holds the image may let it go while the medium
// reads it.
std::unique_ptr<TImageMedium> MediumOn(const TUnpacked& unpacked) {
  if (unpacked.Bytes) return std::make_unique<TSharedBytesMedium>(unpacked.Bytes);
  const int fd = SysIo().Duplicate(unpacked.Fd);
  if (fd < 0) throw EInOutError::FromErrno(errno);
  return AdoptFileMedium(fd, unpacked.Size);
}

// The last image unpacked, kept for later opens of the same file: a viewer opens the image anew for every
// picture, and each unpacking decodes the whole stream.
struct TUnpackedCache {
  std::mutex Lock;
  std::string Identity;
  TUnpacked Image;  // its Fd kept open for the whole run, past the end of static lifetimes
};

TUnpackedCache& Cache() {
  static TUnpackedCache cache;
  return cache;
}

}  // namespace

TCompression CompressionOf(const std::uint8_t* bytes, std::size_t count) {
  if (count >= 3 && bytes[0] == 0x1F && bytes[1] == 0x8B && bytes[2] == 0x08) return TCompression::Gzip;
  static constexpr std::array<std::uint8_t, 6> kXzMark = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  if (count >= kXzMark.size() && std::equal(kXzMark.begin(), kXzMark.end(), bytes)) return TCompression::Xz;
  return TCompression::None;
}

bool LooksLikeCompressedImage(TImageMedium& medium) {
  std::array<std::uint8_t, 6> start{};
  return CompressionOf(start.data(), medium.ReadAt(0, start.data(), start.size())) != TCompression::None;
}

std::string DecompressToMemory(TImageMedium& file, std::size_t maxBytes) {
  std::string bytes;
  const std::string tooLarge = "it unpacks to more than " + std::to_string(maxBytes) + " bytes";
  DecodeWhole(file, maxBytes, tooLarge.c_str(), [&](const std::uint8_t* piece, std::size_t count) {
    bytes.append(reinterpret_cast<const char*>(piece), count);
  });
  return bytes;
}

std::string FileStateIdentity(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_ctim.tv_sec) + "." +
         std::to_string(info.st_ctim.tv_nsec);
}

std::unique_ptr<TImageMedium> OpenDecompressed(std::unique_ptr<TImageMedium> file,
                                               const std::string& identity) {
  if (identity.empty()) {
    TUnpacked unpacked = UnpackWhole(*file);
    if (unpacked.Bytes) return std::make_unique<TSharedBytesMedium>(std::move(unpacked.Bytes));
    return AdoptFileMedium(unpacked.Fd, unpacked.Size);
  }
  TUnpackedCache& cache = Cache();
  const std::lock_guard<std::mutex> hold(cache.Lock);
  if ((cache.Image.Fd < 0 && !cache.Image.Bytes) || cache.Identity != identity) {
    TUnpacked unpacked = UnpackWhole(*file);
    if (cache.Image.Fd >= 0) CloseFile(cache.Image.Fd);
    cache.Image = std::move(unpacked);
    cache.Identity = identity;
  }
  return MediumOn(cache.Image);
}

}  // namespace quillmar
