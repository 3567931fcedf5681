// The error display: the text rule, and the boxes that the user meets, closed by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>
#include <cerrno>
#include <filesystem>
#include <new>
#include <string>

#include "main/error_display.h"
#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "platform/sys_io.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

TEST(FailureBoxText, AddsAFullStopAfterWhatComparesGreaterThanAFullStop) {
  const struct {
    std::string Message;
    std::string Shown;
  } cases[] = {
      {"", ""},
      {"ﾌｧｲﾙが見つかりません", "ﾌｧｲﾙが見つかりません."},  // a double-byte character
      {"ｽﾄﾘｰﾑへの書き込みｴﾗｰ", "ｽﾄﾘｰﾑへの書き込みｴﾗｰ."},  // half-width katakana
      {"I/O ｴﾗｰ (28)", "I/O ｴﾗｰ (28)"},
      {"ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (-1)", "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (-1)"},
      {"std::bad_alloc", "std::bad_alloc."},
      {"version 2", "version 2."},
      {"ends.", "ends."},
      {"ends/", "ends/."},  // "/" follows "." in the byte order
      {"ends-", "ends-"},
      {"ends!", "ends!"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureBoxText(c.Message), c.Shown) << c.Message;
}

// The guard shows any exception, the standard library's too, after the mouse grab is released; the caller
// goes on.
TEST(ErrorDisplay, GuardShowsAFailureAfterReleasingTheMouseGrab) {
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.grabMouse();
  ASSERT_EQ(QWidget::mouseGrabber(), &window);
  TBoxSeen seen;
  TModalWatch watch({TModalWatch::RecordBox(seen)});
  bool after = false;
  RunGuarded(&window, [] { throw std::bad_alloc(); });
  after = true;
  ASSERT_TRUE(watch.WaitHandled(1));
  EXPECT_TRUE(after);
  EXPECT_EQ(seen.Text, "std::bad_alloc.");
  EXPECT_FALSE(seen.MouseGrabbed);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// The boxes of the window: caption from the executable's name, error icon, OK alone, the message with its
// full stop; the window goes on working afterwards.
class WindowErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pictures = {PatternPicture(1, 1, 0), PatternPicture(2, 1, 1)};
    for (const TBitmap15& picture : Pictures) Disc.AddRecord(picture);
    const std::vector<std::int32_t> offsets = Disc.WriteArchive();
    Disc.WriteCatalog(
        {"[S]", std::to_string(offsets[0]) + " good", std::to_string(offsets[1]) + " next", "12a bad"});
    Cwd = std::make_unique<TCurrentDirectory>(Disc.Disc());
  }
  void Start() {
    Form = std::make_unique<TMainForm>(Disc.Sources());
    ASSERT_TRUE(StartForm(*Form));
  }
  void Down() { QTest::keyClick(Form->ListBox1, Qt::Key_Down); }
  static void ExpectBox(const TBoxSeen& seen, const std::string& text) {
    EXPECT_EQ(seen.Text.toStdString(), text);
    EXPECT_EQ(seen.Caption, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_FALSE(seen.Caption.isEmpty());
    EXPECT_TRUE(seen.ErrorIcon);
    EXPECT_TRUE(seen.OnlyOk);
  }

  TViewerDisc Disc;
  std::vector<TBitmap15> Pictures;
  std::unique_ptr<TCurrentDirectory> Cwd;
  std::unique_ptr<TMainForm> Form;
};

TEST_F(WindowErrorBoxTest, MissingArchiveIsNamedAsTheDriveShowsIt) {
  Start();
  const fs::path archive = Disc.Disc() / "ALL.DAT";
  fs::rename(archive, Disc.Root() / "saved");
  TBoxSeen seen;
  TModalWatch watch({TModalWatch::RecordBox(seen)});
  Down();
  ASSERT_TRUE(watch.WaitHandled(1));
  ExpectBox(seen, "ﾌｧｲﾙ q:\\ALL.DAT は開けません.");
  EXPECT_TRUE(Form->Image2->Bitmap().Empty());

  fs::rename(Disc.Root() / "saved", archive);
  Down();
  EXPECT_TRUE(SamePicture(Form->Image2->Bitmap(), Pictures[1])) << "the window goes on";
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

// A pair whose second record fails shows its first alone before the failure; one whose first record fails
// shows that failure alone and leaves the pane as it was.
TEST_F(WindowErrorBoxTest, PairStopsAtTheRecordThatFails) {
  const std::vector<std::int32_t> offsets = Disc.WriteArchive();
  const auto at = [&offsets](int i) { return std::to_string(offsets[i]); };
  Disc.WriteCatalog(
      {"[S]", at(0) + "&" + at(1) + " both", at(1) + "&-5 right outside", "-7&" + at(0) + " left outside"});
  Start();
  TBoxSeen right, left;
  TModalWatch watch({TModalWatch::RecordBox(right), TModalWatch::RecordBox(left)});
  // The second sets the size: the first, one cell wide, is followed by a black cell in the left half.
  TBitmap15 leftHalf = Pictures[0];
  leftHalf.SetWidth(Pictures[1].Width());
  Down();
  ASSERT_TRUE(SamePicture(Form->Image2->Bitmap(), PairPicture(leftHalf, Pictures[1])));
  Down();
  ASSERT_TRUE(watch.WaitHandled(1));
  ExpectBox(right, "ｵﾌｾｯﾄ -5 は範囲外です.");
  EXPECT_TRUE(SamePicture(Form->Image2->Bitmap(), Pictures[1]));
  Down();
  ASSERT_TRUE(watch.WaitHandled(2));
  ExpectBox(left, "ｵﾌｾｯﾄ -7 は範囲外です.");
  EXPECT_TRUE(SamePicture(Form->Image2->Bitmap(), Pictures[1]));
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

TEST_F(WindowErrorBoxTest, BadReferenceIsNamedAndDrawsNothing) {
  Start();
  TBoxSeen seen;
  TModalWatch watch({TModalWatch::RecordBox(seen)});
  Down();
  Down();
  ASSERT_TRUE(SamePicture(Form->Image2->Bitmap(), Pictures[1]));
  Down();
  ASSERT_TRUE(watch.WaitHandled(1));
  ExpectBox(seen, "'12a' は整数ではありません.");
  EXPECT_TRUE(SamePicture(Form->Image2->Bitmap(), Pictures[1]));
  EXPECT_EQ(Form->ListBox1->currentRow(), 2);
  EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get())) << "the window is active again";
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

// A missing catalogue is shown once at start-up; the box closing activates the window again, which loads
// nothing a second time.
TEST_F(WindowErrorBoxTest, MissingCatalogueIsShownOnceAtStartUp) {
  fs::remove(Disc.Disc() / "Quillmar.dat");
  TBoxSeen seen;
  TModalWatch watch({TModalWatch::RecordBox(seen)});
  Start();
  ASSERT_EQ(watch.Handled(), 1);
  ExpectBox(seen, "ﾌｧｲﾙが見つかりません.");
  EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  QTest::qWait(50);
  EXPECT_EQ(Form->ComboBox1->count(), 0);
  EXPECT_EQ(Form->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(Form->ListBox1->count(), 0);
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

// The catalogue of the current folder comes first, the one of the configuration folder when the current
// folder has none; the failure box only when neither is there.
TEST_F(WindowErrorBoxTest, CatalogueComesFromTheCurrentFolderElseTheConfigurationFolder) {
  const fs::path config = Disc.Root() / "config";
  TEnvironment configHome("XDG_CONFIG_HOME", config.string());
  fs::create_directories(config / "quillmar");
  const struct {
    bool InCurrentFolder;
    bool InConfigFolder;
    QStringList Sections;  // none: the failure box
  } cases[] = {{true, true, {"S"}}, {false, true, {"設定"}}, {true, false, {"S"}}, {false, false, {}}};
  for (const auto& c : cases) {
    fs::remove(Disc.Disc() / "Quillmar.dat");
    fs::remove(config / "quillmar/Quillmar.dat");
    if (c.InCurrentFolder) Disc.WriteCatalog({"[S]", "1 x"});
    if (c.InConfigFolder) Disc.WriteCatalog({"[設定]", "1 y"}, config / "quillmar");
    TBoxSeen seen;
    TModalWatch watch(c.Sections.isEmpty() ? std::vector{TModalWatch::RecordBox(seen)}
                                           : std::vector<TModalWatch::THandler>{});
    Start();
    QStringList sections;
    for (int i = 0; i < Form->ComboBox1->count(); ++i) sections << Form->ComboBox1->itemText(i);
    EXPECT_EQ(sections, c.Sections) << c.InCurrentFolder << c.InConfigFolder;
    if (c.Sections.isEmpty()) ExpectBox(seen, "ﾌｧｲﾙが見つかりません.");
    EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
    Form.reset();
  }
}

// Whether fd has the catalogue open; the window reads other files (the mount table) through the same table.
bool IsTheCatalogue(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[4096];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 && std::string(target, static_cast<std::size_t>(length)).ends_with("/Quillmar.dat");
}

// The first read of the catalogue delivers its first line only, the next one fails as the medium does.
int CatalogueReads = 0;
ssize_t FirstLineThenFail(int fd, void* buffer, std::size_t count) {
  if (!IsTheCatalogue(fd)) return ::read(fd, buffer, count);
  if (CatalogueReads++ == 0) return ::read(fd, buffer, std::min<std::size_t>(count, 5));
  errno = EIO;
  return -1;
}

// A catalogue that fails part-way keeps the sections read before the failure, with none selected and the
// entry list empty until the user picks one; the message ends in ")" and gets no full stop.
TEST_F(WindowErrorBoxTest, CatalogueReadFailureKeepsWhatWasRead) {
  Disc.WriteCatalog({"[S]", "1 x", "[T]", "2 y"});
  TBoxSeen seen;
  TModalWatch watch({TModalWatch::RecordBox(seen)});
  CatalogueReads = 0;
  {
    const TSysIoOverride failingReads({&FirstLineThenFail, SysIo().Write});
    Start();
  }
  ASSERT_EQ(watch.Handled(), 1);
  ExpectBox(seen, "I/O ｴﾗｰ (5)");
  ASSERT_EQ(Form->ComboBox1->count(), 1);
  EXPECT_EQ(Form->ComboBox1->itemText(0), "S");
  EXPECT_EQ(Form->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(Form->ListBox1->count(), 0);

  Form->ComboBox1->setFocus();
  QTest::keyClick(Form->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(Form->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Form->ListBox1->count(), 0) << "section S has no entries: the reading stopped after its header";
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

}  // namespace
}  // namespace quillmar::testing
