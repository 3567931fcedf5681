// The gallery's folder: a file that already holds the bytes is left alone, any other is replaced whole,
// on file systems with and without unnamed files and in folders that take no new file; links stay links.
#include "gallery/gallery_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/sys_io.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

namespace fs = std::filesystem;

long long ModifiedNs(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return -1;
  return status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
}

int WithoutUnnamedFiles(int dirFd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return SysOpenAt(dirFd, path, flags, mode);
}

int WithoutNewFiles(int dirFd, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT) != 0) {
    errno = EACCES;
    return -1;
  }
  return SysOpenAt(dirFd, path, flags, mode);
}

TEST(GalleryFolder, SameBytesLeaveTheFileAloneAndOthersReplaceIt) {
  const struct {
    const char* Kind;
    int (*OpenAt)(int, const char*, int, mode_t);
  } kinds[] = {{"unnamed files", &SysOpenAt},
               {"named temporary files", &WithoutUnnamedFiles},
               {"no new files", &WithoutNewFiles}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.Kind);
    testing::TTempDir dir;
    ASSERT_TRUE(TGalleryFolder((dir / "g").string()).WriteFile("pictures/a.png", "first"));
    fs::last_write_time(dir / "g/pictures/a.png", fs::file_time_type(std::chrono::hours(1)));
    const long long aged = ModifiedNs(dir / "g/pictures/a.png");
    TSysIo io;
    io.OpenAt = kind.OpenAt;
    const TSysIoOverride override(io);
    // The next run.
    const TGalleryFolder folder((dir / "g").string());
    EXPECT_FALSE(folder.WriteFile("pictures/a.png", "first"));
    EXPECT_EQ(ModifiedNs(dir / "g/pictures/a.png"), aged);
    // The same size with one byte changed, a longer and a shorter text.
    for (const char* text : {"firsT", "first and more", "f"}) {
      EXPECT_TRUE(folder.WriteFile("pictures/a.png", text));
      EXPECT_EQ(testing::ReadFileBytes(dir / "g/pictures/a.png"), text);
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "g/pictures"))
      names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"a.png"});
  }
}

TEST(GalleryFolder, LinksAreNeitherFollowedNorRemoved) {
  testing::TTempDir dir;
  dir.Write("target", std::string("same"));
  fs::create_directories(dir / "g/pictures");
  fs::create_directories(dir / "g/thumbs");
  fs::create_symlink(dir / "target", dir / "g/pictures/link.png");
  dir.Write("g/thumbs/b.png", std::string("bytes"));
  fs::create_hard_link(dir / "g/thumbs/b.png", dir / "other");
  const TGalleryFolder folder((dir / "g").string());
  EXPECT_THROW(folder.WriteFile("pictures/link.png", "same"), EFileCreateError);
  EXPECT_FALSE(folder.RemoveFile("pictures/link.png"));
  EXPECT_TRUE(fs::is_symlink(dir / "g/pictures/link.png"));
  // A link planted after the folder was opened, under a name that it didn't hold then, is no more followed.
  fs::create_symlink(dir / "target", dir / "g/thumbs/late.png");
  EXPECT_THROW(folder.WriteFile("thumbs/late.png", "other bytes"), EFileCreateError);
  EXPECT_TRUE(fs::is_symlink(dir / "g/thumbs/late.png"));
  EXPECT_EQ(testing::ReadFileBytes(dir / "target"), "same");
  // A file with a second name that holds the bytes is left alone too.
  EXPECT_FALSE(folder.WriteFile("thumbs/b.png", "bytes"));
  EXPECT_TRUE(folder.WriteFile("thumbs/b.png", "new bytes"));
  EXPECT_EQ(testing::ReadFileBytes(dir / "g/thumbs/b.png"), "new bytes");
  EXPECT_TRUE(folder.RemoveFile("thumbs/b.png"));
  EXPECT_FALSE(fs::exists(dir / "g/thumbs/b.png"));
  EXPECT_FALSE(folder.RemoveFile("index.html"));  // the gallery's own files are never removed this way
}

}  // namespace
}  // namespace quillmar
