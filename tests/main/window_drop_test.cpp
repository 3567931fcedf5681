// Dropping a folder on the window: the drop is taken as a copy or a link, never as the move that the source
// may propose, since a source told that its file was moved may delete it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "main/drive_combo_box.h"
#include "main/main_form.h"
#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowDropTest, DropIsTakenAsCopyOrLinkNeverAsMove) {
  TViewerDisc disc;
  disc.AddRecord(PatternPicture(1, 1, 0));
  disc.WriteArchive();
  disc.WriteCatalog({"[絵]"});
  fs::create_directory(disc.Root() / "dropped");
  const TCurrentDirectory cwd(disc.Disc());
  TModalWatch boxes;
  TMainForm form(disc.Sources());
  ASSERT_TRUE(StartForm(form));

  // The refusal comes first, while the window holds q: alone.
  const struct {
    Qt::DropActions Offered;
    Qt::KeyboardModifiers Modifiers;  // Shift asks for a move where the source offers one
    Qt::DropAction Taken;             // IgnoreAction: refused
  } cases[] = {
      {Qt::MoveAction, Qt::NoModifier, Qt::IgnoreAction},
      {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::CopyAction},
      {Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::LinkAction},
      {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::CopyAction},
      {Qt::LinkAction, Qt::NoModifier, Qt::LinkAction},
  };
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString((disc.Root() / "dropped").string()))});
  const QPoint centre = form.rect().center();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Offered));
    const int drives = form.DriveComboBox1->count();
    const std::optional<char> held = form.DriveComboBox1->Drive();
    QDragEnterEvent enter(centre, c.Offered, &data, Qt::LeftButton, c.Modifiers);
    if (c.Offered & Qt::MoveAction) {
      ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
    }
    QApplication::sendEvent(&form, &enter);
    QDragMoveEvent move(centre, c.Offered, &data, Qt::LeftButton, c.Modifiers);
    QApplication::sendEvent(&form, &move);
    QDropEvent drop(centre, c.Offered, &data, Qt::LeftButton, c.Modifiers);
    QApplication::sendEvent(&form, &drop);
    const bool taken = c.Taken != Qt::IgnoreAction;
    for (const QDropEvent* event :
         {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
      EXPECT_EQ(event->isAccepted(), taken) << event->type();
      if (taken) {
        EXPECT_EQ(event->dropAction(), c.Taken) << event->type();
      }
    }
    if (taken) {
      EXPECT_NE(form.DriveComboBox1->Drive(), std::optional<char>('q')) << "the dropped folder is held";
    } else {
      EXPECT_EQ(form.DriveComboBox1->count(), drives) << "a refused drop adds no drive";
      EXPECT_EQ(form.DriveComboBox1->Drive(), held);
    }
  }
  EXPECT_TRUE(boxes.Unexpected().isEmpty()) << boxes.Unexpected().join("; ").toStdString();
}

}  // namespace
}  // namespace quillmar::testing
