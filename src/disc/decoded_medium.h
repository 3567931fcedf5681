// The medium that a file's bytes stand for: a compressed image's decompressed bytes, a CHD's frames (with
// the CHD's tracks), or the file itself. A file that must be decoded is decoded once in a process and
// shared by all its readers (the workers of an export, the viewer's every picture), as long as the file
// stays the same.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "disc/compressed_image.h"
#include "disc/image_container.h"
#include "disc/image_medium.h"

namespace quillmar {

struct TDecodedFile {
  // Reads the decoded bytes; it keeps file (and so its lock) open while it lives.
  std::unique_ptr<TImageMedium> Medium;
  // The tracks of a CHD, placed on Medium; none for other files.
  std::optional<std::vector<TContainerTrack>> ChdTracks;
  // How the file was compressed, when Medium is its decompressed bytes.
  TCompression Compression = TCompression::None;
};

// The file at path, opened as file, decoded as its content shows (OpenDecompressed, OpenChd, which read it
// through an open of their own of the same file: the file that file reads, though another be at path by now).
// Fails with EImageUnreadable for a compressed file or CHD that can't be decoded, and with EInOutError when
// the file can't be read.
TDecodedFile DecodeFile(std::unique_ptr<TImageMedium> file, const std::string& path);

}  // namespace quillmar
