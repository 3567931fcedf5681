#include "main/picture_control.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace quillmar {

TPictureControl::TPictureControl(TPlacement placement, QWidget* parent)
    : QWidget(parent), Placement_(placement) {
  // paintEvent covers every pixel, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPictureControl::BitmapChanged() {
  Icon_ = QPixmap();
  update();
}

void TPictureControl::SetIcon(const QPixmap& icon) {
  Icon_ = icon;
  Bitmap_ = TBitmap15();
  update();
}

void TPictureControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (!Icon_.isNull()) {
    painter.drawPixmap(0, 0, Icon_);
    return;
  }
  if (Bitmap_.Empty()) return;
  const int w = Bitmap_.Width();
  const int h = Bitmap_.Height();
  // Integer division truncates toward zero, so a picture larger than the control loses equal parts on
  // both sides (the odd pixel on the right or at the bottom).
  const int x = Placement_ == TPlacement::Centre ? (width() - w) / 2 : 0;
  const int y = Placement_ == TPlacement::Centre ? (height() - h) / 2 : 0;
  // The image wraps the bitmap's own memory, which holds the rows bottom-up: the image's first row is the
  // picture's bottom row, so it is painted mirrored vertically.
  const QImage image(Bitmap_.Bits(), w, h, static_cast<qsizetype>(Bitmap_.Stride()), QImage::Format_RGB555);
  painter.translate(x, y + h);
  painter.scale(1, -1);
  painter.drawImage(0, 0, image);
}

void TPictureControl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick();
}

}  // namespace quillmar
