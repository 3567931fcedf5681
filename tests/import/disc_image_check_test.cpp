// An image file is refused for import with a message that says to extract the archive first.
#include "import/disc_image_check.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillmar {
namespace {

TEST(DiscImageCheck, ImagesAreRefusedAndArchivesPass) {
  const testing::TTempDir dir;
  std::string iso(40000, '\0');
  iso.replace(32768, 6,
              "\x01"
              "CD001");
  std::string raw(4704, '\0');
  raw.replace(0, 12, std::string("\x00", 1) + std::string(10, '\xFF') + std::string("\x00", 1));
  std::string archive(40000, '\0');
  archive.replace(100, 5, "CD001");  // the same bytes elsewhere mean nothing
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Image;
  } cases[] = {
      {"game.iso", iso, true},
      {"game.bin", raw, true},
      {"game.cue", "REM made by hand\r\nFILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n", true},
      {"ALL.DAT", archive, false},
      {"short.dat", "FILE", false},
      {"empty.dat", "", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.Name, c.Bytes).string();
    EXPECT_EQ(IsDiscImage(path), c.Image) << c.Name;
  }
  try {
    RefuseDiscImage((dir / "game.iso").string(), "d:\\game.iso");
    ADD_FAILURE() << "the image was not refused";
  } catch (const EDiscImageImportError& failure) {
    EXPECT_STREQ(
        failure.what(),
        "d:\\game.iso is a disc image; import writes only into an archive file: 'quillmar-cli extract' "
        "it first and import into the extracted ALL.DAT");
  }
  EXPECT_NO_THROW(RefuseDiscImage((dir / "ALL.DAT").string(), "ALL.DAT"));
}

}  // namespace
}  // namespace quillmar
