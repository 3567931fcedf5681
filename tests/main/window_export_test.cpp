// The export: a left double-click on the pane, the real save dialog, and the file it writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/list_box.h"
#include "main/main_form.h"
#include "main/picture_control.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

// What the dialog looked like when it opened.
struct TDialogSeen {
  bool Seen = false;
  QString Title;
  QStringList Buttons;
  QStringList Filters;
  QString DefaultSuffix;
  bool Save = false;
  bool AsksBeforeReplacing = true;
  QString NameBox;
  QPoint Position;
  QPoint ExpectedPosition;
};

// Records the dialog, then does what the user does in it: move to folder and type name (empty: cancel).
TModalWatch::THandler UseDialog(TDialogSeen& seen, const fs::path& folder, const QString& name) {
  return [&seen, folder, name](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      ADD_FAILURE() << "expected the save dialog, got " << modal->metaObject()->className();
      modal->close();
      return;
    }
    auto* nameBox = dialog->findChild<QLineEdit*>("fileNameEdit");
    seen.Seen = true;
    seen.Title = dialog->windowTitle();
    for (const QPushButton* button : dialog->findChildren<QPushButton*>()) seen.Buttons << button->text();
    seen.Filters = dialog->nameFilters();
    seen.DefaultSuffix = dialog->defaultSuffix();
    seen.Save = dialog->acceptMode() == QFileDialog::AcceptSave;
    seen.AsksBeforeReplacing = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.NameBox = nameBox ? nameBox->text() : "(no name box)";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = dialog->frameGeometry();
    seen.Position = outer.topLeft();
    seen.ExpectedPosition =
        QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 3);
    if (name.isEmpty() || nameBox == nullptr) {
      dialog->reject();
      return;
    }
    dialog->setDirectory(QString::fromStdString(folder.string()));
    // Set rather than typed key by key: typing opens the name completer's popup, which on a slow run can
    // take the Return.
    nameBox->setText(name);
    QTest::keyClick(nameBox, Qt::Key_Return);
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the dialog did not take the name " << name.toStdString();
      dialog->reject();
    }
  };
}

// True when both images have the same size and the same pixels at 5 bits a channel (Qt's BMP reader widens
// 5-bit values by a shift, its 15-bit format conversion by repeating the high bits).
bool SameAt5Bits(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      if (qRed(p) >> 3 != qRed(q) >> 3 || qGreen(p) >> 3 != qGreen(q) >> 3 ||
          qBlue(p) >> 3 != qBlue(q) >> 3) {
        return false;
      }
    }
  }
  return true;
}

class WindowExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Picture = PatternPicture(3, 2, 1);
    Disc.AddRecord(Picture);
    const std::vector<std::int32_t> offsets = Disc.WriteArchive();
    Disc.WriteCatalog({"[絵]", std::to_string(offsets[0]) + " 一", std::to_string(offsets[0]) + " 二"});
    Out = Disc.Root() / "out";
    fs::create_directories(Out);
    Cwd = std::make_unique<TCurrentDirectory>(Disc.Disc());
    Form = std::make_unique<TMainForm>(Disc.Sources());
    ASSERT_TRUE(StartForm(*Form));
    QTest::keyClick(Form->ListBox1, Qt::Key_Down);
    ASSERT_TRUE(SamePicture(Form->Image2->Bitmap(), Picture));
  }

  void DoubleClickPane() { QTest::mouseDClick(Form->Image2, Qt::LeftButton, {}, QPoint(5, 5)); }
  static QString Current() { return QDir::current().canonicalPath(); }
  static QString Canonical(const fs::path& path) {
    return QString::fromStdString(fs::canonical(path).string());
  }

  TViewerDisc Disc;
  TBitmap15 Picture;
  fs::path Out;
  std::unique_ptr<TCurrentDirectory> Cwd;
  std::unique_ptr<TMainForm> Form;
};

// A name typed without extension gets ".bmp"; an existing file is replaced without a question; the file
// reads back as the picture; the current directory is the dialog's folder. The next showing starts with an
// empty name box, and a cancel writes nothing.
TEST_F(WindowExportTest, SavesThroughTheDialogAndCancelWritesNothing) {
  const fs::path target = Out / "picture.bmp";
  {
    std::ofstream old(target, std::ios::binary);
    old << "an older file";
  }
  TDialogSeen first;
  TDialogSeen second;
  TModalWatch watch({UseDialog(first, Out, "picture"), UseDialog(second, Out, "")});

  DoubleClickPane();
  ASSERT_TRUE(watch.WaitHandled(1));
  // Qt's own texts, in Japanese where the locale has none of its own.
  EXPECT_EQ(first.Title, "名前を付けて保存");
  EXPECT_EQ(first.Buttons, QStringList({"保存", "キャンセル"}));
  EXPECT_EQ(first.Filters, QStringList({"ビットマップ(*.bmp)"}));
  EXPECT_EQ(first.DefaultSuffix, "bmp");
  EXPECT_TRUE(first.Save);
  EXPECT_FALSE(first.AsksBeforeReplacing);
  EXPECT_EQ(first.NameBox, "");
  EXPECT_EQ(first.Position, first.ExpectedPosition);

  EXPECT_EQ(fs::file_size(target), 54u + 2u * 48 * 32);
  QImage written(QString::fromStdString(target.string()), "BMP");
  ASSERT_FALSE(written.isNull());
  EXPECT_TRUE(SameAt5Bits(written, ToQImage(Picture)));
  EXPECT_EQ(Current(), Canonical(Out));
  EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  EXPECT_EQ(Form->ComboBox1->count(), 1) << "the window's activation after the dialog loads nothing";

  const std::string bytes = ReadFileBytes(target);
  fs::current_path(Disc.Disc());
  DoubleClickPane();
  ASSERT_TRUE(watch.WaitHandled(2));
  EXPECT_EQ(second.NameBox, "") << "the last name is not offered again";
  EXPECT_EQ(second.Position, second.ExpectedPosition);
  EXPECT_EQ(ReadFileBytes(target), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 1);
  EXPECT_EQ(Current(), Canonical(Disc.Disc())) << "a cancel leaves the current directory";
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

// The usual way to replace a file: type the start of its name and press Return while the name completer's
// popup shows it, once with the popup's own choice and once with the typed text. After the dialog closes,
// nothing of it stays on screen, and the next key reaches the window.
TEST_F(WindowExportTest, ReturnWhileTheNamePopupShowsLeavesNothingOpen) {
  for (const bool choose : {true, false}) {
    const fs::path existing = Out / "picture.bmp";
    { std::ofstream(existing, std::ios::binary) << "an older file"; }
    const std::string typed = choose ? "pict" : "picture.bmp";
    bool popupShown = false;
    TModalWatch watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      auto* nameBox = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
      if (nameBox == nullptr) {
        ADD_FAILURE() << "expected the save dialog";
        modal->close();
        return;
      }
      dialog->setDirectory(QString::fromStdString(Out.string()));
      // The completer offers only names that the dialog's model has read, which it does in a thread.
      auto* files = dialog->findChild<QFileSystemModel*>();
      const QString folder = QString::fromStdString(Out.string());
      EXPECT_TRUE(QTest::qWaitFor([&] { return files && files->rowCount(files->index(folder)) > 0; }));
      nameBox->setFocus();
      QTest::keyClicks(nameBox, QString::fromStdString(typed));
      popupShown = QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; });
      // Keys go where the user's keys go: to the popup while it shows.
      if (choose) QTest::keyClick(dialog->windowHandle(), Qt::Key_Down);
      QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog did not take the name";
        dialog->reject();
      }
    }});
    const int row = Form->ListBox1->currentRow();
    ASSERT_GE(row, 0);
    DoubleClickPane();
    ASSERT_TRUE(watch.WaitHandled(1));
    QTest::qWait(100);
    EXPECT_TRUE(popupShown) << choose;
    EXPECT_EQ(fs::file_size(existing), 54u + 2u * 48 * 32) << choose;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << choose;
    QStringList shown;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window != Form.get()) shown << window->metaObject()->className();
    }
    EXPECT_TRUE(shown.isEmpty()) << choose << ": " << shown.join(", ").toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->ListBox1->setFocus();
    QTest::keyClick(Form->windowHandle(), row == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(Form->ListBox1->currentRow(), 1 - row) << choose << ": the key reaches the entry list";
    EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
  }
}

// A kana of three bytes in UTF-8, repeated count times.
std::string Kana(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "あ";
  return text;
}

// A path is taken whole however long it is: a Japanese one of more than 259 bytes saves; one whose name the
// file system refuses (more than 255 bytes) fails with the create message, like any other.
TEST_F(WindowExportTest, LongPathSavesAndOneTheFileSystemRefusesFailsWithTheCreateMessage) {
  const fs::path deep = Out / Kana(80) / Kana(80);
  fs::create_directories(deep);
  const fs::path saved = deep / (Kana(30) + ".bmp");
  ASSERT_GT(saved.string().size(), 600u);
  const fs::path refused = Out / (Kana(90) + ".bmp");
  TDialogSeen first;
  TDialogSeen second;
  TBoxSeen box;
  TModalWatch watch({UseDialog(first, deep, QString::fromStdString(Kana(30))),
                     UseDialog(second, Out, QString::fromStdString(refused.string())),
                     TModalWatch::RecordBox(box)});
  DoubleClickPane();
  ASSERT_TRUE(watch.WaitHandled(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(saved); }));
  QImage written(QString::fromStdString(saved.string()), "BMP");
  EXPECT_TRUE(SameAt5Bits(written, ToQImage(Picture)));
  EXPECT_EQ(Current(), Canonical(deep));

  DoubleClickPane();
  ASSERT_TRUE(watch.WaitHandled(3));
  EXPECT_EQ(box.Text.toStdString(), "ﾌｧｲﾙ " + refused.string() + " を作成できません.");
  EXPECT_TRUE(box.ErrorIcon);
  std::error_code tooLong;
  EXPECT_FALSE(fs::exists(refused, tooLong));
  EXPECT_EQ(std::distance(fs::directory_iterator(Out), fs::directory_iterator()), 1) << "nothing left beside";
  EXPECT_TRUE(watch.Unexpected().isEmpty()) << watch.Unexpected().join("; ").toStdString();
}

// A file that can't be created is reported with its path, and the program goes on.
TEST_F(WindowExportTest, CreateFailureShowsItsMessage) {
  const fs::path missing = Out / "missing" / "x.bmp";
  TDialogSeen seen;
  TBoxSeen box;
  TModalWatch watch(
      {UseDialog(seen, Out, QString::fromStdString(missing.string())), TModalWatch::RecordBox(box)});
  DoubleClickPane();
  ASSERT_TRUE(watch.WaitHandled(2));
  EXPECT_EQ(box.Text.toStdString(), "ﾌｧｲﾙ " + missing.string() + " を作成できません.");
  EXPECT_TRUE(box.ErrorIcon);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(SamePicture(Form->Image2->Bitmap(), Picture));
}

}  // namespace
}  // namespace quillmar::testing
