/*
 * Holds a gallery's folder and its two subfolders open as descriptors, and reads, writes and
 * removes files in them by paths relative to the gallery. Such a path is split at its first slash:
 * FolderFdOf picks the descriptor, NameOf the name inside it, and PathOf builds the text for
 * messages. The constructor opens the folders, clears stale temporary files and then lists the
 * subfolders into Earlier_. WriteFile consults that list to skip needless comparisons, and leaves
 * a file alone when it already holds the same bytes.
 */
#include "gallery/gallery_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "export/replacement_file.h"
#include "export/temporary_files.h"
#include "gallery/gallery.h"
#include "platform/file_io.h"
#include "platform/sys_io.h"

namespace quillmar {

namespace {

constexpr const char* kNotAFolder =
    "a link or something other than a folder stands there; the gallery writes only into folders of its own";
constexpr const char* kNotAFile = "a link or something other than a file stands there";
// Far more than the manifest of the largest catalogue; a larger file is no manifest of ours.
constexpr off_t kMaxReadBytes = off_t{1} << 30;

// Opens the subfolder name of the folder held open as parentFd, making it when missing; never through a
// link.
int OpenSubfolder(int parentFd, const char* name, const std::string& path) {
  // EEXIST says only that the name is taken; the open below finds out whether a folder stands
  // there.
  if (SysIo().MkdirAt(parentFd, name, 0777) != 0 && errno != EEXIST) {
    throw EGalleryFolderError(path, std::string("it can't be made (") + std::strerror(errno) + ")");
  }
  const int fd = OpenFile(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // With these flags a plain file gives ENOTDIR, and a symbolic link ENOTDIR or ELOOP, even when
    // it leads to a folder.
    if (errno == ENOTDIR || errno == ELOOP) throw EGalleryFolderError(path, kNotAFolder);
    throw EGalleryFolderError(path, std::string("it can't be opened (") + std::strerror(errno) + ")");
  }
  return fd;
}

// Adds the names in the folder held open as folderFd to names, each as "sub/NAME". A folder that can't be
// listed adds nothing: its files are then written as new ones, and a name taken is replaced as ever.
void AddNamesOf(int folderFd, const char* sub, std::unordered_set<std::string>& names) {
  ForEachEntry(folderFd, [&](const char* name) {
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
      names.insert(std::string(sub) + "/" + name);
  });
}

}  // namespace

EGalleryFolderError::EGalleryFolderError(const std::string& pathUtf8, const std::string& reason)
    : EFailure(pathUtf8 + ": " + reason) {}

TGalleryFolder::TGalleryFolder(const std::string& dir) : Dir_(dir) {
  std::error_code error;
  // The error is dropped because the open that follows decides. That open has no O_NOFOLLOW, so
  // the gallery's folder itself may be a link, unlike its subfolders.
  std::filesystem::create_directories(dir, error);
  Fd_.Reset(OpenFile(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Fd_.Valid()) throw EFileCreateError(dir);
  try {
    PicturesFd_.Reset(OpenSubfolder(Fd_.Get(), kGalleryPictures, PathOf(kGalleryPictures)));
    ThumbsFd_.Reset(OpenSubfolder(Fd_.Get(), kGalleryThumbs, PathOf(kGalleryThumbs)));
  } catch (...) {
    Close();
    throw;
  }
  // Temporary files that an earlier run left when it was killed: nothing else would ever remove them.
  for (const TFd* fd : {&Fd_, &PicturesFd_, &ThumbsFd_}) RemoveStaleTemporaries(fd->Get());
  // Listed only after the stale files are gone, so that their names don't enter Earlier_.
  AddNamesOf(PicturesFd_.Get(), kGalleryPictures, Earlier_);
  AddNamesOf(ThumbsFd_.Get(), kGalleryThumbs, Earlier_);
}

TGalleryFolder::~TGalleryFolder() {
  Close();
}

void TGalleryFolder::Close() {
  for (TFd* fd : {&Fd_, &PicturesFd_, &ThumbsFd_}) fd->Reset();
}

// "thumbs/a.png" gives the thumbs descriptor, "a.html" the gallery's own, and "other/a.png" gives
// -1.
int TGalleryFolder::FolderFdOf(std::string_view relative) const {
  const std::size_t slash = relative.find('/');
  if (slash == std::string_view::npos) return Fd_.Get();
  const std::string_view folder = relative.substr(0, slash);
  if (folder == kGalleryPictures) return PicturesFd_.Get();
  if (folder == kGalleryThumbs) return ThumbsFd_.Get();
  return -1;
}

std::string TGalleryFolder::PathOf(std::string_view relative) const {
  // An empty Dir_ gets no slash, which would make the path start at the root.
  return Dir_.empty() || Dir_.back() == '/' ? Dir_ + std::string(relative)
                                            : Dir_ + "/" + std::string(relative);
}

namespace {

// Cuts at the first slash only: "pictures/a/b" leaves "a/b", which TReplacementFile refuses as a
// name.
std::string NameOf(const std::string& relative) {
  const std::size_t slash = relative.find('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

}  // namespace

// Returns true when the file was written, false when it already held bytes. Names written here
// aren't added to Earlier_, so writing a new picture twice replaces it the second time without
// comparing.
bool TGalleryFolder::WriteFile(const std::string& relative, std::string_view bytes) const {
  // The page's own files are few: those are always compared.
  const bool mayHold = FolderFdOf(relative) == Fd_.Get() || Earlier_.count(relative) != 0;
  if (mayHold && HoldsBytes(relative, bytes)) return false;
  TReplacementFile file(FolderFdOf(relative), NameOf(relative), PathOf(relative));
  file.Write(bytes.data(), bytes.size());
  // Until this succeeds the earlier file stays in place; an exception before it makes the
  // destructor drop the new data.
  file.Commit();
  return true;
}

// Every failure counts as "differs", which costs no more than a rewrite. The size is compared
// first, so a file of another length is never read.
bool TGalleryFolder::HoldsBytes(const std::string& relative, std::string_view bytes) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check then turns down.
  const TFd fd(OpenFile(FolderFdOf(relative), NameOf(relative).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status;
  if (!fd.Valid() || SysIo().Fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != bytes.size()) {
    return false;
  }
  char block[65536];
  // 70000 bytes are compared as 65536 and then 4464; for empty bytes the loop doesn't run and an
  // empty file matches.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t count = std::min(sizeof block, bytes.size() - at);
    const TIoResult got = ReadAllAt(fd.Get(), block, count, static_cast<std::int64_t>(at));
    if (got.Done != count || !std::equal(block, block + count, bytes.data() + at)) return false;
    at += count;
  }
  return true;
}

// Only a missing file gives nullopt; an empty one gives an empty string, and any other obstacle
// throws.
std::optional<std::string> TGalleryFolder::ReadFile(const std::string& relative) const {
  const TFd fd(OpenFile(FolderFdOf(relative), NameOf(relative).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.Valid() && errno == ENOENT) return std::nullopt;
  if (!fd.Valid() && errno == ELOOP) throw EGalleryFolderError(PathOf(relative), kNotAFile);
  if (!fd.Valid())
    throw EGalleryFolderError(PathOf(relative),
                              std::string("it can't be read (") + std::strerror(errno) + ")");
  struct stat status;
  if (SysIo().Fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw EGalleryFolderError(PathOf(relative), kNotAFile);
  }
  if (status.st_size > kMaxReadBytes) {
    throw EGalleryFolderError(PathOf(relative), "it is larger (" + std::to_string(status.st_size) +
                                                    " bytes) than a gallery writes it");
  }
  std::string text;
  char block[65536];
  for (;;) {
    const TIoResult got = ReadAll(fd.Get(), block, sizeof block);
    if (got.Error != 0) {
      throw EGalleryFolderError(PathOf(relative),
                                std::string("it can't be read (") + std::strerror(got.Error) + ")");
    }
    text.append(block, got.Done);
    // A block that isn't full marks the end. A file of exactly 131072 bytes takes a third read,
    // which brings nothing.
    if (got.Done < sizeof block) return text;
  }
}

bool TGalleryFolder::RemoveFile(const std::string& relative) const {
  const int folderFd = FolderFdOf(relative);
  // Only files in the two subfolders can be removed; the page's own files and unknown folders are
  // refused.
  if (folderFd < 0 || folderFd == Fd_.Get()) return false;
  const std::string name = NameOf(relative);
  struct stat status;
  // The entry itself is examined, not what it points to, so links and folders stay.
  if (SysIo().FstatAt(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return false;
  }
  return SysIo().UnlinkAt(folderFd, name.c_str(), 0) == 0;
}

}  // namespace quillmar
