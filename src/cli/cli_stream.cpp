#include "cli/cli_stream.h"

#include <cerrno>
#include <streambuf>

#include "platform/sys_io.h"

namespace quillmar::cli {

namespace {

// Writes all of bytes to fd, on across interruptions and short writes; false when a write fails.
bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = SysIo().Write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

// A stream buffer that writes to a descriptor when it is full or synced.
class TCliStream::TFdBuffer : public std::streambuf {
 public:
  explicit TFdBuffer(int fd) : Fd_(fd) { setp(Store_, Store_ + sizeof Store_); }

 protected:
  int_type overflow(int_type byte) override {
    if (!WriteOut()) return traits_type::eof();
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    *pptr() = traits_type::to_char_type(byte);
    pbump(1);
    return byte;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    // What does not fit the room left is written straight on, after what is held.
    if (count <= epptr() - pptr()) return std::streambuf::xsputn(bytes, count);
    if (!WriteOut() || !WriteWhole(Fd_, std::string_view(bytes, static_cast<std::size_t>(count)))) return 0;
    return count;
  }
  int sync() override { return WriteOut() ? 0 : -1; }

 private:
  bool WriteOut() {
    const std::string_view held(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(Store_, Store_ + sizeof Store_);
    return WriteWhole(Fd_, held);
  }

  int Fd_;
  char Store_[8192];
};

TCliStream::TCliStream(std::ostream& stream) : Stream_(&stream) {}

TCliStream::TCliStream(int fd, bool unitBuffered) : Fd_(fd), UnitBuffered_(unitBuffered) {}

TCliStream::~TCliStream() {
  if (Made_) Made_->flush();
}

std::ostream& TCliStream::Made() {
  Buffer_ = std::make_unique<TFdBuffer>(Fd_);
  Made_ = std::make_unique<std::ostream>(Buffer_.get());
  if (UnitBuffered_) Made_->setf(std::ios_base::unitbuf);
  Stream_ = Made_.get();
  return *Stream_;
}

void TCliStream::Write(std::string_view bytes) {
  if (Stream_ != nullptr) {
    Stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  } else if (!WriteWhole(Fd_, bytes)) {
    Lost_ = true;
  }
}

bool TCliStream::Flush() {
  if (Stream_ == nullptr) return !Lost_;
  Stream_->flush();
  return !Lost_ && !Stream_->fail();
}

}  // namespace quillmar::cli
