/*
 * Draws the window's pictures with QPainter on transparent images, so no picture files are needed.
 * The application icon is described once on a 32-unit grid and scaled to the size asked for, while
 * the drive pictures are set out pixel by pixel for 16 x 16. Later shapes cover earlier ones, so
 * the order of drawing matters.
 */
#include "main/icons.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace quillmar {

namespace {

// A small fixed palette keeps the pictures in the style of 16-colour icons.
const QColor kBlack(0, 0, 0);
const QColor kDarkGrey(128, 128, 128);
const QColor kLightGrey(192, 192, 192);
const QColor kWhite(255, 255, 255);
const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
const QColor kTeal(0, 128, 128);
const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kMaroon(128, 0, 0);

QImage Transparent(int size) {
  // A new QImage has undefined pixels, so it is filled before use; the format needs an alpha
  // channel for the background to stay transparent.
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

QImage DrawApplicationImage(int size) {
  QImage image = Transparent(size);
  QPainter p(&image);
  PaintApplicationIcon(p, size);
  return image;
}

}  // namespace

// A framed picture (sky, sun, hills) with a quill across its lower right corner; drawn on a 32-unit grid.
void PaintApplicationIcon(QPainter& p, int size) {
  // Saved and restored around the drawing, so the caller's painter gets back its scale, pen and
  // brush.
  p.save();
  // At size 16 the factor is 0.5, so one grid unit is half a pixel, and the quill's outline thins
  // with it.
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  p.setBrush(kMaroon);
  p.drawRect(1, 3, 30, 26);
  p.setBrush(kYellow);
  p.drawRect(2, 4, 28, 24);
  p.setBrush(kBlue);
  p.drawRect(4, 6, 24, 20);
  p.setBrush(kYellow);
  p.drawEllipse(QRectF(19, 8, 6, 6));
  QPainterPath hills;
  hills.moveTo(4, 26);
  hills.lineTo(4, 20);
  hills.lineTo(11, 14);
  hills.lineTo(17, 19);
  hills.lineTo(21, 16);
  hills.lineTo(28, 22);
  hills.lineTo(28, 26);
  hills.closeSubpath();
  p.setBrush(kGreen);
  p.drawPath(hills);
  QPainterPath quill;
  quill.moveTo(30, 12);
  quill.cubicTo(26, 14, 19, 22, 16, 31);
  quill.cubicTo(22, 26, 29, 20, 30, 12);
  p.setBrush(kWhite);
  p.setPen(QPen(kBlack, 1));
  p.drawPath(quill);
  p.restore();
}

QPixmap ApplicationIconImage(int size) {
  return QPixmap::fromImage(DrawApplicationImage(size));
}

QIcon ApplicationIcon() {
  QIcon icon;
  icon.addPixmap(ApplicationIconImage(32));
  icon.addPixmap(ApplicationIconImage(16));
  return icon;
}

QPixmap DriveKindImage(DriveKind kind) {
  QImage image = Transparent(16);
  QPainter p(&image);
  p.setPen(kBlack);
  switch (kind) {
    case DriveKind::Diskette:
      p.setBrush(kNavy);
      // An outline one pixel wide adds a pixel to each side length: 13 by 13 from (1, 1) covers
      // pixels 1 to 14.
      p.drawRect(1, 1, 13, 13);
      p.setBrush(kLightGrey);
      p.drawRect(4, 1, 7, 4);  // shutter
      p.setBrush(kWhite);
      p.drawRect(3, 8, 9, 6);  // label
      break;
    case DriveKind::Fixed:
      p.setBrush(kLightGrey);
      p.drawRect(0, 5, 15, 7);
      p.setPen(kDarkGrey);
      p.drawLine(2, 10, 9, 10);
      p.setPen(Qt::NoPen);
      p.setBrush(kLime);
      p.drawRect(12, 9, 2, 2);  // activity lamp
      break;
    case DriveKind::Network:
      p.setBrush(kLightGrey);
      p.drawRect(0, 2, 15, 6);
      p.setBrush(kLime);
      p.setPen(Qt::NoPen);
      p.drawRect(12, 5, 2, 2);
      p.setPen(kBlack);
      p.drawLine(7, 9, 7, 12);  // the cable to the wire
      p.drawLine(1, 13, 14, 13);
      p.setBrush(kTeal);
      p.drawRect(5, 11, 4, 3);
      break;
    case DriveKind::CdRom:
      p.setRenderHint(QPainter::Antialiasing);
      // The pen reaches half a pixel to either side, so a circle from 0.5 to 15.5 fills the image
      // from 0 to 16 without being cut off.
      p.setBrush(kLightGrey);
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      p.setBrush(kYellow);
      p.setPen(Qt::NoPen);
      // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock: the sheen
      // runs from 30 to 90 degrees.
      p.drawPie(QRectF(2, 2, 12, 12), 30 * 16, 60 * 16);  // the sheen on the disc
      p.setPen(kBlack);
      p.setBrush(kWhite);
      p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
      break;
    case DriveKind::RamDisk:
      p.setBrush(kGreen);
      p.drawRect(0, 4, 15, 7);
      p.setPen(Qt::NoPen);
      p.setBrush(kBlack);
      // x takes 2, 6 and 10: three chips, each 3 wide with a gap of 1.
      for (int x = 2; x < 14; x += 4) p.drawRect(x, 6, 3, 3);  // memory chips
      p.setBrush(kYellow);
      for (int x = 1; x < 15; x += 2) p.drawRect(x, 12, 1, 2);  // contacts
      p.setBrush(kRed);
      p.drawRect(13, 5, 1, 1);
      break;
  }
  // Painting must be finished before the image is turned into a pixmap.
  p.end();
  return QPixmap::fromImage(image);
}

}  // namespace quillmar
