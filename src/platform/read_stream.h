// TReadStream: a file opened for reading only, held exclusively while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmar {

// How a reader holds the file while it is open: alone (the viewer: no other open of the file succeeds), or
// together with other readers that share it (the command line's parallel workers).
enum class ArchiveSharing { Exclusive, SharedRead };

class TReadStream {
 public:
  // Opens the existing file at realPath read-only (never creating it) and takes a non-blocking advisory
  // lock on it, exclusive or shared. Fails with EFileOpenError(displayName) when the file can't be opened
  // or locked.
  TReadStream(const std::string& realPath, const std::string& displayName,
              ArchiveSharing sharing = ArchiveSharing::Exclusive);
  ~TReadStream();  // closes the file
  TReadStream(const TReadStream&) = delete;
  TReadStream& operator=(const TReadStream&) = delete;

  // Positions at an absolute byte position; a position past the end is allowed.
  void Seek(std::int64_t position);
  // Reads up to count bytes at the current position and advances by what was delivered; at or past the end
  // it delivers what is there, possibly nothing. Fails with EInOutError::FromErrno for an error of the
  // medium.
  std::size_t Read(void* buffer, std::size_t count);

 private:
  int Fd_ = -1;
  std::int64_t Position_ = 0;
};

}  // namespace quillmar
