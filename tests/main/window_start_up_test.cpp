// Start-up, the drive selector with its archive check, the window's layout, and the exit.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/drive_combo_box.h"
#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// A disc with two sections; the archive is written only when asked for.
struct TStartUpDisc {
  explicit TStartUpDisc(bool withArchive) {
    disc.AddRecord(PatternPicture(2, 2, 0));
    disc.AddRecord(PatternPicture(3, 1, 1));
    const std::vector<std::int32_t> offsets = disc.WriteArchive();
    if (!withArchive) fs::remove(disc.Disc() / "ALL.DAT");
    const std::string a = std::to_string(offsets[0]);
    const std::string b = std::to_string(offsets[1]);
    disc.WriteCatalog({"[ゾンビ]", "; 説明", a + " 一番目", b + " 二番目", "[風景]", a + "&" + b + " 対"});
  }
  TViewerDisc disc;
};

// What the window looked like when it was about to become visible.
struct TStateAtShow : QObject {
  explicit TStateAtShow(TMainForm& form) : Form(form) { form.installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &Form && event->type() == QEvent::Show && !Seen) {
      Seen = true;
      ListEnabled = Form.ListBox1->isEnabled();
      SectionsEnabled = Form.ComboBox1->isEnabled();
      Sections = Form.ComboBox1->count();
      Drive = Form.DriveComboBox1->currentText();
    }
    return false;
  }
  TMainForm& Form;
  bool Seen = false;
  bool ListEnabled = false;
  bool SectionsEnabled = false;
  int Sections = -1;
  QString Drive;
};

class StartUpTest : public ::testing::TestWithParam<bool> {};

// Both outcomes of the first archive check: it decides the lists' state before the window is visible; the
// focus goes to the entry list only when the archive is there; the load fills both lists either way.
TEST_P(StartUpTest, ArchiveCheckDecidesListsAndFocusBeforeTheLoadFillsThem) {
  const bool withArchive = GetParam();
  TStartUpDisc fixture(withArchive);
  TCurrentDirectory cwd(fixture.disc.Disc());
  TModalWatch noBoxes;
  TMainForm form(fixture.disc.Sources());
  TStateAtShow atShow(form);

  ASSERT_TRUE(StartForm(form));

  ASSERT_TRUE(atShow.Seen);
  EXPECT_EQ(atShow.ListEnabled, withArchive);
  EXPECT_EQ(atShow.SectionsEnabled, withArchive);
  EXPECT_EQ(atShow.Sections, 0) << "the catalogue is loaded only once the window is active";
  EXPECT_EQ(atShow.Drive, "q: []");
  EXPECT_EQ(form.DriveComboBox1->Drive(), 'q');

  EXPECT_EQ(QApplication::focusWidget(),
            withArchive ? static_cast<QWidget*>(form.ListBox1) : static_cast<QWidget*>(form.DriveComboBox1));
  EXPECT_EQ(form.ListBox1->isEnabled(), withArchive);
  EXPECT_EQ(form.ComboBox1->isEnabled(), withArchive);
  EXPECT_EQ(Items(form.ComboBox1), QStringList({"ゾンビ", "風景"}));
  EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Items(form.ListBox1), QStringList({"一番目", "二番目"}));
  EXPECT_EQ(form.ListBox1->currentRow(), -1);
  EXPECT_TRUE(form.Image2->Bitmap().Empty()) << "the load draws nothing";
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_TRUE(noBoxes.Unexpected().isEmpty()) << noBoxes.Unexpected().join("; ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(ArchivePresentOrAbsent, StartUpTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Present" : "Absent"; });

// Activating the window again, after another window was active, loads nothing: a second load would append
// the sections of the catalogue as it is now.
TEST(StartUp, ActivationLoadsTheCatalogueOnce) {
  TStartUpDisc fixture(true);
  TCurrentDirectory cwd(fixture.disc.Disc());
  TMainForm form(fixture.disc.Sources());
  ASSERT_TRUE(StartForm(form));
  ASSERT_EQ(form.ComboBox1->count(), 2);
  fixture.disc.WriteCatalog({"[A]", "[B]", "[C]"});

  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::qWait(50);

  EXPECT_EQ(Items(form.ComboBox1), QStringList({"ゾンビ", "風景"}));
  EXPECT_EQ(Items(form.ListBox1), QStringList({"一番目", "二番目"}));
}

// The drive list with every drive of the table; without a start drive nothing is selected and the lists are
// disabled; each choice of the user runs the archive check, also when the drive is already held.
TEST(DriveSelector, UserChoicesRunTheArchiveCheck) {
  TViewerDisc disc;
  disc.AddRecord(PlainPicture(1, 1, 0x7fff));
  disc.WriteArchive();
  const fs::path empty = disc.Root() / "empty";
  const fs::path folderNamedArchive = disc.Root() / "folder";
  fs::create_directories(empty);
  fs::create_directories(folderNamedArchive / "ALL.DAT");
  disc.Substitute('r', empty);
  disc.Substitute('p', folderNamedArchive);
  // The current directory lies on no drive, and holds the catalogue.
  const fs::path elsewhere = disc.Root() / "elsewhere";
  fs::create_directories(elsewhere);
  disc.WriteCatalog({"[S]", "100 x"}, elsewhere);
  TCurrentDirectory cwd(elsewhere);
  TMainForm form(disc.Sources());
  ASSERT_TRUE(StartForm(form));

  TDriveComboBox& drives = *form.DriveComboBox1;
  ASSERT_EQ(Items(&drives), QStringList({"p: []", "q: []", "r: []"}));
  for (int i = 0; i < drives.count(); ++i) EXPECT_FALSE(drives.itemIcon(i).isNull()) << i;
  EXPECT_EQ(drives.currentIndex(), -1);
  EXPECT_EQ(drives.Drive(), std::nullopt);
  EXPECT_FALSE(form.ListBox1->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), &drives);
  EXPECT_EQ(form.ComboBox1->count(), 1) << "the catalogue of the current directory is loaded all the same";

  const struct {
    int Item;
    bool RemoveArchiveBefore;
    char Drive;
    bool Enabled;
  } choices[] = {
      {1, false, 'q', true},                          // the archive
      {2, false, 'r', false},                         // no archive
      {0, false, 'p', false},                         // a folder named ALL.DAT
      {1, false, 'q', true},  {1, true, 'q', false},  // the same drive again, after its archive went
  };
  for (const auto& choice : choices) {
    if (choice.RemoveArchiveBefore) fs::remove(disc.Disc() / "ALL.DAT");
    emit drives.activated(choice.Item);
    EXPECT_EQ(drives.Drive(), choice.Drive) << choice.Item;
    EXPECT_EQ(form.ListBox1->isEnabled(), choice.Enabled) << choice.Item;
    EXPECT_EQ(form.ComboBox1->isEnabled(), choice.Enabled) << choice.Item;
  }
}

TEST(Window, IsLaidOutWithItsFontsMenuAndTabOrder) {
  TStartUpDisc fixture(true);
  TCurrentDirectory cwd(fixture.disc.Disc());
  TMainForm form(fixture.disc.Sources());
  ASSERT_TRUE(StartForm(form));

  EXPECT_EQ(form.windowTitle(), "Quillmar");
  const QWidget* client = form.centralWidget();
  EXPECT_EQ(client->size(), QSize(496, 272));
  EXPECT_EQ(client->y(), form.menuBar()->geometry().bottom() + 1) << "the client area lies below the menu";
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the user can't resize the window";
  EXPECT_EQ(form.size(), QSize(496, form.menuBar()->height() + 272));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect outer = form.frameGeometry();
  EXPECT_EQ(outer.topLeft(),
            QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2));

  const struct {
    const QWidget* Control;
    const QWidget* Parent;
    QRect Geometry;
    bool Visible;
  } layout[] = {
      {form.DriveComboBox1, client, {8, 7, 146, 18}, true},
      {form.ComboBox1, client, {8, 34, 146, 20}, true},
      {form.ListBox1, client, {8, 62, 146, 204}, true},
      {form.Panel1, client, {164, 6, 324, 260}, true},
      {form.Image2, form.Panel1, {2, 2, 320, 256}, true},
      {form.Image1, form.Panel1, {62, 52, 32, 32}, false},
      {form.Button1, form.Panel1, {124, 172, 75, 25}, false},
  };
  for (const auto& row : layout) {
    EXPECT_EQ(row.Control->parentWidget(), row.Parent) << row.Control->metaObject()->className();
    EXPECT_EQ(row.Control->geometry(), row.Geometry) << row.Control->metaObject()->className();
    EXPECT_EQ(row.Control->isVisible(), row.Visible) << row.Control->metaObject()->className();
  }
  EXPECT_EQ(form.Panel1->contentsRect(), QRect(2, 2, 320, 256)) << "the bevel is 2 pixels wide";

  EXPECT_EQ(form.Label1->pos(), QPoint(111, 52));
  const struct {
    const QLabel* Label;
    QString Text;
  } labels[] = {{form.Label1, "Quillmar"},
                {form.Label2, "Version 1.00"},
                {form.Label3, "(C) 2026 Quillmar developers. GPL-3.0+"}};
  for (const auto& row : labels) {
    EXPECT_EQ(row.Label->text(), row.Text);
    EXPECT_FALSE(row.Label->isVisible()) << row.Text.toStdString();
  }
  EXPECT_EQ(form.Button1->text(), "OK");

  // The Windows families resolve to the fonts drawn to their metrics.
  const QFontInfo windowFont(form.ListBox1->font());
  EXPECT_EQ(windowFont.family(), "IPAPGothic");
  EXPECT_EQ(windowFont.pixelSize(), 12);
  const QFontInfo titleFont(form.Label1->font());
  EXPECT_EQ(titleFont.family(), "Liberation Serif");
  EXPECT_EQ(titleFont.pixelSize(), 27);
  EXPECT_TRUE(titleFont.bold());
  EXPECT_TRUE(titleFont.italic());

  const QList<QAction*> menus = form.MainMenu1->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "ファイル(&F)");
  EXPECT_EQ(menus[1]->text(), "ヘルプ(&H)");
  EXPECT_EQ(form.File2->actions(), QList<QAction*>{form.File1});
  EXPECT_EQ(form.Help2->actions(), QList<QAction*>{form.Help1});
  EXPECT_EQ(form.File1->text(), "終了(&X)");
  EXPECT_EQ(form.Help1->text(), "Quillmarについて(&A)");
  EXPECT_TRUE(form.File1->shortcut().isEmpty());
  EXPECT_TRUE(form.Help1->shortcut().isEmpty());

  // Tab passes from the entry list to the drive selector, to OK while the about panel is shown, to the
  // section selector and back.
  form.Help1->trigger();
  ASSERT_EQ(QApplication::focusWidget(), form.ListBox1);
  const QWidget* expected[] = {form.DriveComboBox1, form.Button1, form.ComboBox1, form.ListBox1};
  for (const QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
  }
  form.Button1->click();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.ComboBox1) << "the hidden OK button is passed over";
}

// The about panel's lines are whole in the window's font: the notice fits its slot of 236 pixels; the
// version line, whose text is fixed and wider than its slot in the fonts installed here, is centred on its
// slot; both lie inside the panel's bevel and are tall enough for the font.
TEST(Window, AboutPanelLinesFitTheirSlots) {
  TStartUpDisc fixture(true);
  TCurrentDirectory cwd(fixture.disc.Disc());
  TMainForm form(fixture.disc.Sources());
  ASSERT_TRUE(StartForm(form));
  form.Help1->trigger();

  const struct {
    const QLabel* Label;
    QRect Slot;
    bool TextFitsTheSlot;
  } lines[] = {{form.Label2, {126, 88, 63, 12}, false}, {form.Label3, {44, 108, 236, 12}, true}};
  for (const auto& line : lines) {
    const std::string text = line.Label->text().toStdString();
    const QFontMetrics metrics(line.Label->font());
    EXPECT_EQ(QFontInfo(line.Label->font()).family(), "IPAPGothic") << text;
    const int textWidth = metrics.horizontalAdvance(line.Label->text());
    if (line.TextFitsTheSlot) {
      EXPECT_LE(textWidth, line.Slot.width()) << text;
      EXPECT_EQ(line.Label->geometry().left(), line.Slot.left()) << text;
    }
    const QRect label = line.Label->geometry();
    EXPECT_GE(label.width(), textWidth) << text;
    EXPECT_GE(label.height(), metrics.height()) << text;
    EXPECT_EQ(label.top(), line.Slot.top()) << text;
    EXPECT_LE(std::abs(2 * label.center().x() - 2 * line.Slot.center().x()), 1) << text;
    EXPECT_TRUE(form.Panel1->contentsRect().contains(label)) << text;
    EXPECT_TRUE(line.Label->isVisible()) << text;
  }
}

TEST(Window, ExitClosesWithoutAQuestion) {
  TStartUpDisc fixture(true);
  TCurrentDirectory cwd(fixture.disc.Disc());
  TMainForm form(fixture.disc.Sources());
  ASSERT_TRUE(StartForm(form));
  TModalWatch noBoxes;
  form.File1->trigger();
  QTest::qWait(50);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(noBoxes.Unexpected().isEmpty()) << noBoxes.Unexpected().join("; ").toStdString();
}

}  // namespace
}  // namespace quillmar::testing
