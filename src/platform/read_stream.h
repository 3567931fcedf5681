// TReadStream: a file opened for reading only, held exclusively or shared with other readers while it is
// open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace quillmar {

// How a reader holds the file while it is open: alone (no other open of the file succeeds), or together with
// other readers that share it (the viewer and every command that reads; only import holds the archive
// alone, through a lock of its own).
enum class ArchiveSharing { Exclusive, SharedRead };

// Which file a descriptor has open, whatever name reached it.
struct TFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// How a reader meets the file: SharedRead lets readers of one export run side by side; ReadAhead serves
// small reads from blocks read ahead, so that a record costs a few system calls instead of one per row
// (the bytes delivered are the same).
struct ArchiveAccess {
  ArchiveSharing Sharing = ArchiveSharing::Exclusive;
  bool ReadAhead = false;
  // When set, tells after every read whether that read met the end of the file before all the bytes asked
  // for (a reader whose last read is of the last part of a record learns so whether the record was cut).
  bool* LastReadCut = nullptr;
  // When set, the file opened must be this one (the one a command holds for its whole run): a name that
  // leads to another file by now fails the open.
  const TFileIdentity* SameFileAs = nullptr;
};

// Why a file of this mode is not read when it is neither a regular file nor a block device, the two kinds
// that are ("it is a character device, not a file"); nullptr for those two.
const char* NotAFileReason(unsigned mode);

class TReadStream {
 public:
  // Opens the existing file at realPath read-only (never creating it) and takes a non-blocking advisory
  // lock on it, exclusive or shared; where the file system can't lock at all (ENOLCK, EBADF, EOPNOTSUPP, as
  // NFS answers an exclusive lock on a file opened read-only) the file is read without the lock. Fails with
  // EFileOpenError(displayName) when the file can't be opened, is a folder, is not the file
  // access.SameFileAs, or another holds a lock that excludes this one (with kHeldByAnotherReason); and with
  // the reason (NotAFileReason) when it is neither a regular file nor a block device.
  TReadStream(const std::string& realPath, const std::string& displayName, ArchiveAccess access = {});
  // A reader of the file that held has open, through that one open: no open, lock or seek of its own, the
  // reads made at this reader's own positions (pread), so that readers on several threads read one held
  // file at once. held must outlive it; access gives ReadAhead and LastReadCut (its sharing and SameFileAs
  // are held's).
  TReadStream(const TReadStream& held, ArchiveAccess access);
  ~TReadStream();  // closes the file unless it reads another's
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

  // Reading ahead, reads count bytes at position at once, for the reads that follow within them (a reader
  // that knows what it will read asks for it whole); a failure of the medium there is left to those reads.
  void ReadAheadAt(std::int64_t position, std::size_t count);

  // The file that is open, and the descriptor it is read through.
  const TFileIdentity& Identity() const { return Identity_; }
  int Descriptor() const { return Fd_; }

 private:
  // Reads straight from the file at Position_.
  std::size_t ReadDirect(void* buffer, std::size_t count);
  // Fills the read-ahead block from Position_; false after an error of the medium.
  bool FillBlock();
  void PlaceFile(std::int64_t position);

  // Reads count bytes at the descriptor's place, or at position for a reader of another's open; fewer only
  // at the end of the file or before an error.
  TIoResult ReadPart(void* buffer, std::size_t count, std::int64_t position);

  int Fd_ = -1;  // the file read: Owned_, or the open of the reader this one reads through
  TFd Owned_;
  TFileIdentity Identity_;
  std::int64_t Position_ = 0;
  std::int64_t FilePosition_ = 0;  // where the descriptor stands
  bool ReadAhead_ = false;
  std::vector<std::uint8_t> Block_;  // bytes [BlockStart_, BlockStart_ + Block_.size()) of the file
  std::int64_t BlockStart_ = 0;
  bool BlockReachesEnd_ = false;
  bool* LastReadCut_ = nullptr;
};

}  // namespace quillmar
