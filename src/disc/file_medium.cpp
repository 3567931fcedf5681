/*
 * Gives positioned reads over an open regular file or block device. OpenFileMedium opens the path,
 * settles the size from the kind of file and hands both to a TFileMedium, while AdoptFileMedium
 * starts from a descriptor and size the caller already has. That size then bounds every read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "disc/image_container.h"
#include "platform/failures.h"
#include "platform/file_io.h"
#include "platform/read_stream.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

// A regular file or a block device, read at any position.
class TFileMedium final : public TImageMedium {
 public:
  TFileMedium(TFd fd, std::int64_t size) : Fd_(std::move(fd)), Size_(size) {}
  TFileMedium(const TFileMedium&) = delete;
  TFileMedium& operator=(const TFileMedium&) = delete;

  std::int64_t Size() const override { return Size_; }

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    // Nothing past the size is read: a block device's end is where its size says.
    if (position >= Size_) return 0;
    // With a size of 5000, a request for 2048 bytes at 4096 is cut to 904. The return above keeps
    // the difference positive.
    count =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), Size_ - position));
    const TIoResult got = ReadAllAt(Fd_.Get(), buffer, count, position);
    if (got.Error != 0) throw EInOutError::FromErrno(got.Error);
    return got.Done;
  }

  int FileDescriptor() const override { return Fd_.Get(); }

 private:
  TFd Fd_;
  std::int64_t Size_;
};

}  // namespace

std::unique_ptr<TImageMedium> OpenFileMedium(const std::string& path, const std::string& displayName) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before its kind could be
  // checked.
  TFd fd(OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info;
  if (!fd.Valid()) {
    // A socket can't be opened at all; its kind is the reason.
    const char* reason = errno == ENXIO && SysIo().FstatAt(AT_FDCWD, path.c_str(), &info, 0) == 0
                             ? NotAFileReason(info.st_mode)
                             : nullptr;
    if (reason != nullptr) throw EFileOpenError(displayName, reason);
    throw EFileOpenError(displayName);
  }
  // Stays -1 when the status or seek fails or the kind is unsuitable; 0 is a valid size, for an
  // empty file.
  std::int64_t size = -1;
  const char* reason = nullptr;
  if (SysIo().Fstat(fd.Get(), &info) == 0) {
    reason = S_ISDIR(info.st_mode) ? nullptr : NotAFileReason(info.st_mode);
    if (S_ISREG(info.st_mode)) {
      size = info.st_size;
    } else if (S_ISBLK(info.st_mode)) {
      // st_size does not give a block device's length, so the end offset does. Reads pass their
      // own position, so the offset needn't be restored.
      const off_t end = SysIo().Lseek(fd.Get(), 0, SEEK_END);
      if (end >= 0) size = end;
    }
  }
  if (size < 0) {
    if (reason != nullptr) throw EFileOpenError(displayName, reason);
    throw EFileOpenError(displayName);
  }
  return std::make_unique<TFileMedium>(std::move(fd), size);
}

std::unique_ptr<TImageMedium> AdoptFileMedium(int fd, std::int64_t size) {
  return std::make_unique<TFileMedium>(TFd(fd), size);
}

}  // namespace quillmar
