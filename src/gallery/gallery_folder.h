// The gallery's folder: made when missing, with its pictures/ and thumbs/ inside it, every file made
// through the export's replacement files relative to the folder held open, never through a link there.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/failures.h"
#include "platform/file_io.h"

namespace quillmar {

// A gallery folder's entry that the gallery can't use: "PATH: REASON".
class EGalleryFolderError : public EFailure {
 public:
  EGalleryFolderError(const std::string& pathUtf8, const std::string& reason);
};

class TGalleryFolder {
 public:
  // Makes dir when missing and opens it, then pictures/ and thumbs/ inside it. Fails with
  // EFileCreateError(dir) when dir can't be made or opened, and with EGalleryFolderError when a subfolder
  // is taken by a link or by anything but a folder, or can't be made.
  explicit TGalleryFolder(const std::string& dir);
  ~TGalleryFolder();
  TGalleryFolder(const TGalleryFolder&) = delete;
  TGalleryFolder& operator=(const TGalleryFolder&) = delete;

  int Fd() const { return Fd_.Get(); }
  // The folder held open for a relative path's folder: pictures/ or thumbs/, else the gallery's own.
  int FolderFdOf(std::string_view relative) const;
  // The path of a file inside the gallery, for messages.
  std::string PathOf(std::string_view relative) const;

  // Writes bytes as the file at relative (NAME, pictures/NAME or thumbs/NAME) unless it holds them already;
  // true when it was written. Only a file of pictures/ or thumbs/ that was there when the folder was opened
  // is compared (the gallery writes each of them once): any other is written without a look at its name.
  // Fails as TReplacementFile does.
  bool WriteFile(const std::string& relative, std::string_view bytes) const;

  // The text of the file at relative (the earlier manifest); none when there is no such file. Fails with
  // EGalleryFolderError when it is a link or anything but a file, larger than 1 GiB, or can't be read.
  std::optional<std::string> ReadFile(const std::string& relative) const;

  // Removes the regular file at relative (pictures/NAME or thumbs/NAME); a link, a folder or a missing
  // name is left alone. True when a file was removed.
  bool RemoveFile(const std::string& relative) const;

 private:
  void Close();
  // True when the file at relative already holds exactly bytes; what can't be read counts as different.
  bool HoldsBytes(const std::string& relative, std::string_view bytes) const;

  std::string Dir_;
  TFd Fd_;
  TFd PicturesFd_;
  TFd ThumbsFd_;
  // The names in pictures/ and thumbs/ when they were opened, as relative paths: a name that wasn't there
  // is made new, and looking it up first would only wait for the folder's lock behind the other writers.
  std::unordered_set<std::string> Earlier_;
};

}  // namespace quillmar
