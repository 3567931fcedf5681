#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

}  // namespace

struct TTextFile::TState {
  int Fd = -1;
  std::unique_ptr<char[]> Buffer{new char[kBlockSize]};
  std::size_t Pos = 0;     // next byte to take
  std::size_t Limit = 0;   // end of the text held in Buffer
  bool EndOfText = false;  // no byte beyond Limit is ever read: the file ended or a 0x1A was met
  bool SkipLf = false;     // the last line ended in CR; an LF that follows still belongs to its end
  std::string Joined;      // a line that runs across blocks

  // Makes at least one byte available unless the text has ended; returns false at the end of the text.
  bool Fill() {
    if (Pos < Limit) return true;
    if (EndOfText) return false;
    ssize_t got;
    do {
      got = SysIo().Read(Fd, Buffer.get(), kBlockSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw EInOutError::FromErrno(errno);
    Pos = 0;
    Limit = static_cast<std::size_t>(got);
    if (got == 0) {
      EndOfText = true;
      return false;
    }
    if (const void* ctrlZ = std::memchr(Buffer.get(), kCtrlZ, Limit)) {
      Limit = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - Buffer.get());
      EndOfText = true;
    }
    return Pos < Limit;
  }

  // Takes the LF that completes a CR LF line end, once the next byte is known.
  bool FillAfterLineEnd() {
    if (!Fill()) return false;
    if (SkipLf) {
      SkipLf = false;
      if (Buffer[Pos] == kLf) {
        ++Pos;
        return Fill();
      }
    }
    return true;
  }
};

TTextFile::TTextFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError::FromErrno(errno);
  struct stat info;
  const int statError = ::fstat(fd, &info) != 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : 0);
  if (statError != 0) {
    ::close(fd);
    throw EInOutError::FromErrno(statError);
  }
  try {
    State_ = new TState;
  } catch (...) {
    ::close(fd);
    throw;
  }
  State_->Fd = fd;
}

TTextFile::~TTextFile() {
  ::close(State_->Fd);
  delete State_;
}

bool TTextFile::Eof() {
  return !State_->FillAfterLineEnd();
}

void TTextFile::ReadLine(std::string& line) {
  line.assign(ReadLine());
}

std::string_view TTextFile::ReadLine() {
  TState& s = *State_;
  if (!s.FillAfterLineEnd()) return std::string_view();
  // A line that lies within the block is handed out where it stands; one that runs across blocks is
  // gathered in Joined.
  s.Joined.clear();
  for (;;) {
    const char* start = s.Buffer.get() + s.Pos;
    const std::size_t available = s.Limit - s.Pos;
    if (const void* cr = std::memchr(start, kCr, available)) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
      s.Pos += length + 1;
      // The LF is looked for when the next line or the end test asks, so that a failing read after a CR
      // doesn't lose the line it ended.
      s.SkipLf = true;
      if (s.Joined.empty()) return std::string_view(start, length);
      s.Joined.append(start, length);
      return s.Joined;
    }
    s.Joined.append(start, available);
    s.Pos = s.Limit;
    if (!s.Fill()) return s.Joined;
  }
}

}  // namespace quillmar
