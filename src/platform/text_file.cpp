#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/failures.h"
#include "platform/file_io.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';

}  // namespace

struct TTextFile::TState {
  TFd Fd;
  std::string Text;         // every byte read so far; lines are handed out as views into it
  std::size_t Pos = 0;      // next byte to take
  std::size_t Limit = 0;    // end of the text: Text.size(), or the first 0x1A
  bool EndOfText = false;   // no byte beyond Limit is ever read: the file ended or a 0x1A was met
  bool SkipLf = false;      // the last line ended in CR; an LF that follows still belongs to its end
  bool KeepWhole = true;    // else the bytes before the line being read are dropped at each block read
  std::size_t Dropped = 0;  // bytes of the file dropped from the front of Text
  // The size the file had when it was opened; the largest size_t when it is not a regular file.
  std::size_t ExpectedSize = static_cast<std::size_t>(-1);

  // Without the whole text kept, drops the bytes before keepFrom (the start of the line being read) and
  // returns where keepFrom now stands; Pos moves with them.
  std::size_t DropBefore(std::size_t keepFrom) {
    if (KeepWhole || keepFrom == 0) return keepFrom;
    std::memmove(Text.data(), Text.data() + keepFrom, Text.size() - keepFrom);
    Text.resize(Text.size() - keepFrom);
    Dropped += keepFrom;
    Pos -= keepFrom;
    Limit -= keepFrom;
    return 0;
  }

  // Reads the next block onto the end of the text; returns false when nothing more comes.
  bool ReadBlock() {
    if (EndOfText) return false;
    const std::size_t old = Text.size();
    const std::size_t read = Dropped + old;  // bytes of the file read so far
    // The store of a block is filled before it is read into: a block no larger than what the file still
    // holds, and one byte more to meet its end, spares a short file a block of 64 KiB. A file larger than
    // its size said (it grew) still reads whole, in more blocks.
    const std::size_t block =
        ExpectedSize >= read && ExpectedSize - read < kBlockSize ? ExpectedSize - read + 1 : kBlockSize;
    if (Text.capacity() < old + block) Text.reserve(std::max(old + block, 2 * Text.capacity()));
    Text.resize(old + block);
    // Bytes read before an error are kept: the error comes again at the next block.
    const TIoResult taken = ReadAll(Fd.Get(), Text.data() + old, block);
    if (taken.Error != 0 && taken.Done == 0) {
      Text.resize(old);
      throw EInOutError::FromErrno(taken.Error);
    }
    const std::size_t got = taken.Done;
    Text.resize(old + got);
    Limit = Text.size();
    if (got == 0) {
      EndOfText = true;
      return false;
    }
    if (const void* ctrlZ = std::memchr(Text.data() + old, kCtrlZ, got)) {
      Limit = static_cast<std::size_t>(static_cast<const char*>(ctrlZ) - Text.data());
      Text.resize(Limit);
      EndOfText = true;
    }
    return true;
  }

  // Makes at least one byte available unless the text has ended; returns false at the end of the text.
  bool Fill() {
    while (Pos >= Limit) {
      DropBefore(Pos);
      if (!ReadBlock()) return false;
    }
    return true;
  }

  // Takes the LF that completes a CR LF line end, once the next byte is known.
  bool FillAfterLineEnd() {
    if (!Fill()) return false;
    if (SkipLf) {
      SkipLf = false;
      if (Text[Pos] == kLf) {
        ++Pos;
        return Fill();
      }
    }
    return true;
  }
};

TTextFile::TTextFile(const std::string& fileName, TextKeeping keeping) {
  // O_NONBLOCK: a FIFO must not hang the open; only a regular file is read, so a FIFO or a device such as
  // /dev/zero (which never ends) fails as a folder does, before anything is read.
  TFd fd(OpenFile(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) throw EInOutError::FromErrno(errno);
  struct stat info;
  const int statError = SysIo().Fstat(fd.Get(), &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EISDIR);
  if (statError != 0) throw EInOutError::FromErrno(statError);
  try {
    State_ = new TState;
    State_->KeepWhole = keeping == TextKeeping::Whole;
    // The whole text is kept: room for it at once spares the copies of a growing store. Not for a size
    // beyond reason.
    constexpr off_t kMostReserved = off_t{1} << 30;
    if (State_->KeepWhole && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kMostReserved) {
      State_->Text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
    if (S_ISREG(info.st_mode)) State_->ExpectedSize = static_cast<std::size_t>(info.st_size);
  } catch (...) {
    delete State_;
    State_ = nullptr;
    throw;
  }
  State_->Fd = std::move(fd);
}

TTextFile::~TTextFile() {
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
  std::size_t start = s.Pos;
  std::size_t searched = start;
  for (;;) {
    if (const void* cr = std::memchr(s.Text.data() + searched, kCr, s.Limit - searched)) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(cr) - s.Text.data());
      s.Pos = end + 1;
      // The LF is looked for when the next line or the end test asks, so that a failing read after a CR
      // doesn't lose the line it ended.
      s.SkipLf = true;
      return std::string_view(s.Text).substr(start, end - start);
    }
    // A line that runs on past the bytes read so far goes on in the next block, right behind them.
    s.Pos = s.Limit;
    const std::size_t searchedPart = s.Limit - start;
    start = s.DropBefore(start);
    searched = start + searchedPart;
    if (!s.ReadBlock()) return std::string_view(s.Text).substr(start, s.Limit - start);
  }
}

bool TTextFile::NextLine(std::string_view& line) {
  if (!State_->FillAfterLineEnd()) return false;
  line = ReadLine();
  return true;
}

std::size_t TTextFile::PositionOf(std::string_view line) const {
  return static_cast<std::size_t>(line.data() - State_->Text.data());
}

std::string TTextFile::TakeText() {
  State_->EndOfText = true;
  State_->Pos = State_->Limit = 0;
  return std::move(State_->Text);
}

}  // namespace quillmar
