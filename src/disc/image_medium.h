// The bytes of a disc image as the readers of its containers and of its ISO 9660 volume see them: a plain
// file, or the decoded contents of a compressed or packed container, read at any position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quillmar {

// Where a sector's 2048 data bytes lie inside its frame.
struct TSectorLayout {
  int FrameBytes = 2048;
  int DataStart = 0;
};

class TImageMedium {
 public:
  virtual ~TImageMedium() = default;
  // The medium's length in bytes.
  virtual std::int64_t Size() const = 0;
  // Reads up to count bytes at position; fewer only at the medium's end, none at or past it. Fails with
  // EInOutError for an error of the medium, and with EImageUnreadable for contents that can't be decoded.
  virtual std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) = 0;
  // The open file that the medium reads as it is, byte for byte; -1 for a medium of anything else.
  virtual int FileDescriptor() const { return -1; }
};

// The data track to read on a medium: where its first frame lies, its frames' layout, and how many sectors
// it holds (-1: to the medium's end).
struct TTrackPlace {
  std::int64_t Start = 0;
  TSectorLayout Layout;
  std::int64_t Sectors = -1;
};

// An image whose format is known but that can't be read: what() is the one line of reason that follows
// the open message ("the sector size is 2340 bytes", "track file GAME.BIN not found"). The readers throw
// it; whoever opens the archive turns it into the open failure with this reason on a second line.
class EImageUnreadable : public std::runtime_error {
 public:
  explicit EImageUnreadable(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace quillmar
