// Choosing entries with the keyboard and the mouse, pairs, and the about panel.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "main/drive_combo_box.h"
#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

// Section 1: four single pictures of different sizes; section 2: a pair wider than the pane and a single
// picture.
class WindowEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Pictures = {PatternPicture(2, 2, 0), PatternPicture(4, 1, 1),  PlainPicture(1, 3, 0x001f),
                PatternPicture(3, 3, 2), PatternPicture(11, 2, 3), PatternPicture(11, 2, 4)};
    for (const TBitmap15& picture : Pictures) Disc.AddRecord(picture);
    const std::vector<std::int32_t> offsets = Disc.WriteArchive();
    auto at = [&offsets](int i) { return std::to_string(offsets[i]); };
    Disc.WriteCatalog({"[単]", at(0) + " 一", at(1) + " 二", at(2) + " 三", at(3) + " 四", "[対]",
                       at(4) + "&" + at(5) + " 対の絵", at(3) + " 単の絵"});
    Cwd = std::make_unique<TCurrentDirectory>(Disc.Disc());
    Form = std::make_unique<TMainForm>(Disc.Sources());
    ASSERT_TRUE(StartForm(*Form));
    ASSERT_EQ(QApplication::focusWidget(), Form->ListBox1);
  }
  void TearDown() override {
    EXPECT_TRUE(Boxes.Unexpected().isEmpty()) << Boxes.Unexpected().join("; ").toStdString();
  }

  const TBitmap15& Shown() const { return Form->Image2->Bitmap(); }
  void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

  TViewerDisc Disc;
  std::vector<TBitmap15> Pictures;
  TModalWatch Boxes;
  std::unique_ptr<TCurrentDirectory> Cwd;
  std::unique_ptr<TMainForm> Form;
};

// Each entry that the arrow keys pass is drawn, going down from no selection and back up.
TEST_F(WindowEntriesTest, ArrowKeysDrawEveryEntryPassed) {
  const struct {
    Qt::Key Key;
    int Row;
  } moves[] = {{Qt::Key_Down, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3},
               {Qt::Key_Up, 2},   {Qt::Key_Up, 1},   {Qt::Key_Up, 0}};
  for (const auto& move : moves) {
    Key(move.Key);
    EXPECT_EQ(Form->ListBox1->currentRow(), move.Row);
    EXPECT_TRUE(SamePicture(Shown(), Pictures[move.Row])) << "row " << move.Row;
  }
}

// A click chooses an entry; a click below the items or a second click changes nothing; the focus entering
// the list alone chooses nothing.
TEST_F(WindowEntriesTest, MouseChoosesAndFocusAloneDoesNot) {
  QTest::keyClick(Form->ListBox1, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), Form->ListBox1);
  EXPECT_EQ(Form->ListBox1->currentRow(), -1);
  EXPECT_TRUE(Shown().Empty());

  QWidget* viewport = Form->ListBox1->viewport();
  const QPoint third = Form->ListBox1->visualItemRect(Form->ListBox1->item(2)).center();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, third);
  EXPECT_TRUE(SamePicture(Shown(), Pictures[2]));

  const QPoint belowItems(20, viewport->height() - 5);
  ASSERT_EQ(Form->ListBox1->itemAt(belowItems), nullptr);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, belowItems);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, third);
  EXPECT_EQ(Form->ListBox1->currentRow(), 2);
  EXPECT_EQ(Form->ListBox1->selectedItems(), QList<QListWidgetItem*>{Form->ListBox1->item(2)});
  EXPECT_TRUE(SamePicture(Shown(), Pictures[2]));
}

// A pair shows the first record on the left and the second on the right; a single picture after it
// repaints the pane at its own width.
TEST_F(WindowEntriesTest, PairDrawsBothHalves) {
  Form->ComboBox1->setFocus();
  Key(Qt::Key_Down);  // the user picks section 2
  ASSERT_EQ(Form->ComboBox1->currentIndex(), 1);
  Form->ListBox1->setFocus();
  Key(Qt::Key_Down);
  EXPECT_TRUE(SamePicture(Shown(), PairPicture(Pictures[4], Pictures[5])));
  Key(Qt::Key_Down);
  EXPECT_TRUE(SamePicture(Shown(), Pictures[3]));
}

// Ctrl+C puts the pane's whole picture on the clipboard in its exact colours, a pair with both halves
// although the pane shows only its middle, whichever control has the focus; before any picture it leaves
// the clipboard as it was.
TEST_F(WindowEntriesTest, CtrlCCopiesThePaneWholePicture) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("before");
  QTest::keyClick(Form->ListBox1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "before");
  EXPECT_FALSE(clipboard->mimeData()->hasImage());

  Form->ComboBox1->setFocus();
  Key(Qt::Key_Down);
  Form->ListBox1->setFocus();
  Key(Qt::Key_Down);
  const TBitmap15 pair = PairPicture(Pictures[4], Pictures[5]);
  ASSERT_TRUE(SamePicture(Shown(), pair));
  ASSERT_GT(pair.Width(), Form->Image2->width());
  QWidget* const focus[] = {Form->ListBox1, Form->ComboBox1, Form->DriveComboBox1};
  for (QWidget* control : focus) {
    clipboard->clear();
    control->setFocus();
    QTest::keyClick(control, Qt::Key_C, Qt::ControlModifier);
    const QImage copied = clipboard->image();
    EXPECT_EQ(copied.size(), QSize(pair.Width(), pair.Height())) << control->metaObject()->className();
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), ToQImage(pair))
        << control->metaObject()->className();
    EXPECT_EQ(Form->ListBox1->currentRow(), 0) << "the key chose no entry";
  }
  EXPECT_TRUE(SamePicture(Shown(), pair));
}

// While the about panel is shown the entry list draws nothing, yet the section selector still refills
// it; OK brings back the picture, and the next entry is drawn as usual.
TEST_F(WindowEntriesTest, AboutPanelIgnoresEntriesWhileSectionsStillRefill) {
  Key(Qt::Key_Down);
  ASSERT_TRUE(SamePicture(Shown(), Pictures[0]));

  Form->Help1->trigger();
  const QWidget* panel[] = {Form->Image1, Form->Label1, Form->Label2, Form->Label3, Form->Button1};
  for (const QWidget* control : panel)
    EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
  EXPECT_FALSE(Form->Image2->isVisible());
  EXPECT_TRUE(Form->Image1->HoldsIcon());

  Form->ListBox1->setFocus();
  Key(Qt::Key_Down);
  EXPECT_EQ(Form->ListBox1->currentRow(), 1);
  EXPECT_TRUE(SamePicture(Shown(), Pictures[0])) << "nothing is drawn while the panel is shown";

  Form->ComboBox1->setFocus();
  Key(Qt::Key_Down);
  ASSERT_EQ(Form->ListBox1->count(), 2);
  EXPECT_EQ(Form->ListBox1->item(0)->text(), "対の絵");
  EXPECT_EQ(Form->ListBox1->currentRow(), -1);

  Form->Help1->trigger();  // a second time: still shown, and one OK hides it
  EXPECT_TRUE(Form->Button1->isVisible());
  QTest::mouseClick(Form->Button1, Qt::LeftButton);
  for (const QWidget* control : panel)
    EXPECT_FALSE(control->isVisible()) << control->metaObject()->className();
  EXPECT_TRUE(Form->Image2->isVisible());
  EXPECT_TRUE(SamePicture(Shown(), Pictures[0])) << "OK shows the last picture unchanged";

  Form->ListBox1->setFocus();
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_TRUE(SamePicture(Shown(), Pictures[3]));
  EXPECT_FALSE(Form->Image1->HoldsIcon()) << "the tile sheet replaced the icon";
}

// The about panel's OK button, focused, is pressed by Space, Return and the keypad's Enter alike; another
// key leaves the panel shown.
TEST_F(WindowEntriesTest, KeysOnTheFocusedOkButtonPressIt) {
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    bool Presses;
  } cases[] = {{Qt::Key_Space, Qt::NoModifier, true},
               {Qt::Key_Return, Qt::NoModifier, true},
               {Qt::Key_Enter, Qt::KeypadModifier, true},
               {Qt::Key_A, Qt::NoModifier, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.Key).toString().toStdString());
    Form->Help1->trigger();
    Form->Button1->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->Button1->hasFocus(); }));
    QTest::keyClick(Form->Button1, c.Key, c.Modifiers);
    EXPECT_EQ(Form->Button1->isVisible(), !c.Presses);
    EXPECT_EQ(Form->Image2->isVisible(), c.Presses);
    if (!c.Presses) Form->Button1->click();
  }
}

}  // namespace
}  // namespace quillmar::testing
