// An image file is refused for import with a message that says to extract the archive first; an archive
// file, even one whose bytes hold what an image's would elsewhere, is not.
#include "import/disc_image_check.h"

#include <gtest/gtest.h>

#include "disc/image_writer.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

TEST(DiscImageCheck, ImagesAreRefusedAndArchivesPass) {
  const testing::TTempDir dir;
  const std::string iso = MakeIsoImage({{"ALL.DAT", std::string(5000, '\x11')}}, "GAME");
  std::string archive(40000, '\0');
  archive.replace(100, 5, "CD001");  // the same bytes elsewhere mean nothing
  dir.Write("game.bin", MakeRawMode2Track(iso));
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Image;
  } cases[] = {
      {"game.iso", iso, true},
      {"game.cue", MakeCueSheet("game.bin"), true},
      {"pictures.dat", archive, false},
      {"ALL.DAT", iso, false},  // a file of that name is always the archive itself
      {"empty.dat", "", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write(c.Name, c.Bytes).string();
    const ArchiveLocation location = LocateArchiveAt(path);
    if (!c.Image) {
      EXPECT_NO_THROW(RefuseDiscImage(location, c.Name)) << c.Name;
      continue;
    }
    try {
      RefuseDiscImage(location, std::string("d:\\") + c.Name);
      ADD_FAILURE() << c.Name << " was not refused";
    } catch (const EDiscImageImportError& failure) {
      EXPECT_EQ(failure.what(), std::string("d:\\") + c.Name +
                                    " is a disc image; import writes only into an archive file: "
                                    "'quillmar-cli extract' it first and import into the extracted ALL.DAT");
    }
  }
  // Named as an image but holding none: the reason, not the advice to extract it.
  const ArchiveLocation unreadable = LocateArchiveAt(dir.Write("game.img", archive).string());
  try {
    RefuseDiscImage(unreadable, "game.img");
    ADD_FAILURE() << "game.img was not refused";
  } catch (const EFileOpenError& failure) {
    EXPECT_EQ(failure.Reason(), "a disc image by its name (.img), but it has neither raw sectors nor a volume "
                                "descriptor at sector 16: it can't be read");
  }
}

}  // namespace
}  // namespace quillmar
