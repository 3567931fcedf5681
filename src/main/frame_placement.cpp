#include "main/frame_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quillmar {

TFramePlacement::TFramePlacement(QWidget* window, int heightDivisor, bool everyShowing)
    : QObject(window), Window_(window), HeightDivisor_(heightDivisor), EveryShowing_(everyShowing) {
  window->installEventFilter(this);
}

bool TFramePlacement::eventFilter(QObject* watched, QEvent* event) {
  if (watched != Window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      if (!event->spontaneous() && (!Shown_ || EveryShowing_)) {
        Shown_ = true;
        Place(false);
      }
      break;
    case QEvent::Move:
    case QEvent::Paint:
    case QEvent::WindowActivate:
      // The frame is known once the window manager has framed the window, which it reports by moving it
      // into the frame, before the first paint.
      if (FrameAwaited_ && Window_->windowHandle()) {
        const QMargins frame = Window_->windowHandle()->frameMargins();
        if (!frame.isNull()) {
          FrameAwaited_ = false;
          if (frame != PlacedWith_) Place(true);
        }
      }
      break;
    default:
      break;
  }
  return false;
}

void TFramePlacement::Place(bool framed) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  PlacedWith_ = Window_->windowHandle() ? Window_->windowHandle()->frameMargins() : QMargins();
  FrameAwaited_ = PlacedWith_.isNull();
  const int outerWidth = Window_->width() + PlacedWith_.left() + PlacedWith_.right();
  const int outerHeight = Window_->height() + PlacedWith_.top() + PlacedWith_.bottom();
  const QPoint frameAt(screen.x() + (screen.width() - outerWidth) / 2,
                       screen.y() + (screen.height() - outerHeight) / HeightDivisor_);
  if (framed) {
    // By the window's own corner: right after the window manager has moved the window, Qt's translation of
    // a frame's position can still take the frame for unknown.
    Window_->windowHandle()->setPosition(frameAt + QPoint(PlacedWith_.left(), PlacedWith_.top()));
  } else {
    // Before the window is mapped; moving the widget also keeps Qt from placing a dialog over its parent.
    Window_->move(frameAt);
  }
}

}  // namespace quillmar
