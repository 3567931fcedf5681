#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disc/image_container.h"
#include "platform/failures.h"
#include "platform/read_stream.h"

namespace quillmar {

namespace {

// A regular file or a block device, read at any position.
class TFileMedium final : public TImageMedium {
 public:
  TFileMedium(int fd, std::int64_t size) : Fd_(fd), Size_(size) {}
  ~TFileMedium() override { ::close(Fd_); }
  TFileMedium(const TFileMedium&) = delete;
  TFileMedium& operator=(const TFileMedium&) = delete;

  std::int64_t Size() const override { return Size_; }

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    std::size_t filled = 0;
    while (filled < count && position + static_cast<std::int64_t>(filled) < Size_) {
      const ssize_t got =
          ::pread(Fd_, static_cast<char*>(buffer) + filled, count - filled, position + filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EInOutError::FromErrno(errno);
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    return filled;
  }

 private:
  int Fd_;
  std::int64_t Size_;
};

}  // namespace

std::unique_ptr<TImageMedium> OpenFileMedium(const std::string& path, const std::string& displayName) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (fd < 0) {
    // A socket can't be opened at all; its kind is the reason.
    const char* reason = errno == ENXIO && ::stat(path.c_str(), &info) == 0 ? NotAFileReason(info.st_mode) : nullptr;
    if (reason != nullptr) throw EFileOpenError(displayName, reason);
    throw EFileOpenError(displayName);
  }
  std::int64_t size = -1;
  const char* reason = nullptr;
  if (::fstat(fd, &info) == 0) {
    reason = S_ISDIR(info.st_mode) ? nullptr : NotAFileReason(info.st_mode);
    if (S_ISREG(info.st_mode)) {
      size = info.st_size;
    } else if (S_ISBLK(info.st_mode)) {
      const off_t end = ::lseek(fd, 0, SEEK_END);
      if (end >= 0) size = end;
    }
  }
  if (size < 0) {
    ::close(fd);
    if (reason != nullptr) throw EFileOpenError(displayName, reason);
    throw EFileOpenError(displayName);
  }
  return std::make_unique<TFileMedium>(fd, size);
}

std::unique_ptr<TImageMedium> AdoptFileMedium(int fd, std::int64_t size) {
  return std::make_unique<TFileMedium>(fd, size);
}

}  // namespace quillmar
