/*
 * Turns one local folder or disc image dropped on the window into a selected drive. An event
 * filter on the window sends the dragged data through DroppedLocation, then settles the action
 * with TakeAsCopyOrLink. Entering and moving only answer whether a drop would be taken; the drop
 * judges the data afresh and hands the path to AddDrive.
 */
#include "main/drop_handler.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <system_error>

#include "disc/disc_image.h"
#include "main/drive_combo_box.h"
#include "main/error_display.h"

namespace quillmar {

namespace {

// Accepts the drop as a copy, else as a link, whatever the source proposes: a source told that its file was
// moved may delete it. False, and nothing accepted, when the source offers neither.
bool TakeAsCopyOrLink(QDropEvent& drop) {
  for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
    if (drop.possibleActions() & action) {
      drop.setDropAction(action);
      drop.accept();
      return true;
    }
  }
  return false;
}

class TDropFilter : public QObject {
 public:
  TDropFilter(QWidget& window, TDriveComboBox& drives) : QObject(&window), Window_(window), Drives_(drives) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &Window_) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (DroppedLocation(drag->mimeData()).isEmpty() || !TakeAsCopyOrLink(*drag)) drag->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString location = DroppedLocation(drop->mimeData());
        if (location.isEmpty() || !TakeAsCopyOrLink(*drop)) {
          drop->ignore();
          return true;
        }
        // An exception from AddDrive ends in a message box here instead of passing through Qt's
        // event delivery.
        RunGuarded(&Window_, [&] { Drives_.AddDrive(QFile::encodeName(location).toStdString()); });
        return true;
      }
      default:
        return false;
    }
  }

 private:
  QWidget& Window_;
  TDriveComboBox& Drives_;
};

}  // namespace

QString DroppedLocation(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return {};
  const QString path = url.toLocalFile();
  const std::string realPath = QFile::encodeName(path).toStdString();
  // With an error code given, the two file checks answer false for a missing path instead of
  // throwing.
  std::error_code error;
  if (std::filesystem::is_directory(realPath, error)) return path;
  if (std::filesystem::is_regular_file(realPath, error) &&
      RecognizeImageFile(realPath) != ImageKind::NotAnImage) {
    return path;
  }
  return {};
}

void InstallDropHandler(QWidget& window, TDriveComboBox& drives) {
  window.setAcceptDrops(true);
  // The window is the filter's parent and deletes it; drives is held by reference and must live as
  // long as drops can arrive.
  window.installEventFilter(new TDropFilter(window, drives));
}

}  // namespace quillmar
