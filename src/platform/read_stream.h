// TReadStream: a file opened for reading only, held exclusively or shared with other readers while it is
// open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar {

// How a reader holds the file while it is open: alone (the viewer: no other open of the file succeeds), or
// together with other readers that share it (the command line's parallel workers).
enum class ArchiveSharing { Exclusive, SharedRead };

// How a reader meets the file: SharedRead lets readers of one export run side by side; ReadAhead serves
// small reads from blocks read ahead, so that a record costs a few system calls instead of one per row
// (the bytes delivered are the same).
struct ArchiveAccess {
  ArchiveSharing Sharing = ArchiveSharing::Exclusive;
  bool ReadAhead = false;
  // When set, tells after every read whether that read met the end of the file before all the bytes asked
  // for (a reader whose last read is of the last part of a record learns so whether the record was cut).
  bool* LastReadCut = nullptr;
};

// Why a file of this mode is not read when it is neither a regular file nor a block device, the two kinds
// that are ("it is a character device, not a file"); nullptr for those two.
const char* NotAFileReason(unsigned mode);

class TReadStream {
 public:
  // Opens the existing file at realPath read-only (never creating it) and takes a non-blocking advisory
  // lock on it, exclusive or shared; where the file system can't lock at all (ENOLCK, EBADF, EOPNOTSUPP, as
  // NFS answers an exclusive lock on a file opened read-only) the file is read without the lock. Fails with
  // EFileOpenError(displayName) when the file can't be opened, is a folder, or another holds a lock that
  // excludes this one; and with the reason (NotAFileReason) when it is neither a regular file nor a block
  // device.
  TReadStream(const std::string& realPath, const std::string& displayName, ArchiveAccess access = {});
  ~TReadStream();  // closes the file
  TReadStream(const TReadStream&) = delete;
  TReadStream& operator=(const TReadStream&) = delete;

  // The file's length in bytes (a block device's too).
  std::int64_t Size() const;
  // Positions at an absolute byte position; a position past the end is allowed.
  void Seek(std::int64_t position);
  // Reads up to count bytes at the current position and advances by what was delivered; at or past the end
  // it delivers what is there, possibly nothing. Fails with EInOutError::FromErrno for an error of the
  // medium.
  std::size_t Read(void* buffer, std::size_t count);

 private:
  // Reads straight from the file at Position_.
  std::size_t ReadDirect(void* buffer, std::size_t count);
  // Fills the read-ahead block from Position_; false after an error of the medium.
  bool FillBlock();
  void PlaceFile(std::int64_t position);

  int Fd_ = -1;
  std::int64_t Position_ = 0;
  std::int64_t FilePosition_ = 0;  // where the descriptor stands
  bool ReadAhead_ = false;
  std::vector<std::uint8_t> Block_;  // bytes [BlockStart_, BlockStart_ + Block_.size()) of the file
  std::int64_t BlockStart_ = 0;
  bool BlockReachesEnd_ = false;
  bool* LastReadCut_ = nullptr;
};

}  // namespace quillmar
