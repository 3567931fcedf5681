#include "import/record_memory_render.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "decode/render_record.h"
#include "platform/failures.h"

namespace quillmar {
namespace {

// An anonymous file in memory, closed with its owner.
class TMemoryFile {
 public:
  TMemoryFile() : Fd_(::memfd_create("quillmar-record", MFD_CLOEXEC)) {
    if (Fd_ < 0) throw EInOutError::FromErrno(errno);
  }
  ~TMemoryFile() { ::close(Fd_); }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  void WriteAll(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t done = ::write(Fd_, bytes, count);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) throw EInOutError::FromErrno(done < 0 ? errno : ENOSPC);
      bytes += done;
      count -= static_cast<std::size_t>(done);
    }
  }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(Fd_); }

 private:
  int Fd_;
};

}  // namespace

void RenderRecordBytes(const TRecordBytes& record, int slot, TBitmap15& picture) {
  TMemoryFile file;
  // Only the delivered bytes: a read past them must find the end of the file, as in the archive.
  file.WriteAll(record.Bytes.data(), static_cast<std::size_t>(record.Delivered));
  TBitmap15 sheet;
  // Read ahead: the record is read row by row, and the file is in memory anyway.
  RenderRecord(file.Path(), "record", 0, slot, sheet, picture,
               ArchiveAccess{ArchiveSharing::Exclusive, true});
}

}  // namespace quillmar
