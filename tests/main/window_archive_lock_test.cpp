// The viewer shares the archive with the other readers: it draws while an export holds the archive, and
// only an import, which holds it alone, keeps it out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "disc/archive_hold.h"
#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

class WindowArchiveLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pictures = {PatternPicture(1, 1, 0), PatternPicture(2, 1, 1)};
    for (const TBitmap15& picture : Pictures) Disc.AddRecord(picture);
    const std::vector<std::int32_t> offsets = Disc.WriteArchive();
    Disc.WriteCatalog({"[S]", std::to_string(offsets[0]) + " one", std::to_string(offsets[1]) + " two"});
    Cwd = std::make_unique<TCurrentDirectory>(Disc.Disc());
    Form = std::make_unique<TMainForm>(Disc.Sources());
    ASSERT_TRUE(StartForm(*Form));
  }
  void Key(Qt::Key key) { QTest::keyClick(Form->ListBox1, key); }
  const TBitmap15& Shown() const { return Form->Image2->Bitmap(); }

  TViewerDisc Disc;
  std::vector<TBitmap15> Pictures;
  std::unique_ptr<TCurrentDirectory> Cwd;
  std::unique_ptr<TMainForm> Form;
};

TEST_F(WindowArchiveLockTest, DrawsWhileAnExportReadsAndIsKeptOutOnlyByAnImport) {
  const std::string archive = (Disc.Disc() / "ALL.DAT").string();
  TBoxSeen seen;
  TModalWatch watch({TModalWatch::RecordBox(seen)});
  {
    // The shared lock that a running export holds from its first read to its last.
    const TArchiveHold exporting(LocateArchiveAt(archive));
    Key(Qt::Key_Down);
    EXPECT_TRUE(SamePicture(Shown(), Pictures[0]));
    Key(Qt::Key_Down);
    EXPECT_TRUE(SamePicture(Shown(), Pictures[1]));
  }
  {
    // An import's exclusive lock.
    const int import = ::open(archive.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(import, LOCK_EX | LOCK_NB), 0);
    Key(Qt::Key_Up);
    ASSERT_TRUE(watch.WaitHandled(1));
    ::close(import);
  }
  EXPECT_EQ(seen.Text.toStdString(), "ﾌｧｲﾙ q:\\ALL.DAT は開けません.");
  Key(Qt::Key_Down);
  EXPECT_TRUE(SamePicture(Shown(), Pictures[1]));
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

}  // namespace
}  // namespace quillmar::testing
