// The picture pane: pixels as grab() shows them, and which double-clicks export.
#include "main/picture_control.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QTest>

#include "support/viewer_fixture.h"

namespace quillmar::testing {
namespace {

// The pane at its size in the window: 320 x 256.
struct TPane {
  TPane() : Control(TPictureControl::TPlacement::Centre, nullptr) { Control.resize(320, 256); }
  QImage Grab() { return Control.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  TPictureControl Control;
};

// Checks every pixel of the pane: the picture's pixel where it lands at (left, top), the face colour
// elsewhere. Returns the first difference, or an empty string.
std::string FirstDifference(const QImage& pane, const QImage& picture, int left, int top, QRgb face) {
  for (int y = 0; y < pane.height(); ++y) {
    for (int x = 0; x < pane.width(); ++x) {
      const int px = x - left;
      const int py = y - top;
      const bool inside = px >= 0 && py >= 0 && px < picture.width() && py < picture.height();
      const QRgb expected = inside ? picture.pixel(px, py) : face;
      if (pane.pixel(x, y) != expected) {
        return "pane (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               QString::number(pane.pixel(x, y), 16).toStdString() + ", expected " +
               QString::number(expected, 16).toStdString();
      }
    }
  }
  return {};
}

TEST(PicturePane, DrawsAtOnePixelPerPixelCentredWithTruncationAndCutOff) {
  const struct {
    int Width, Height;
    int Left, Top;
  } cases[] = {
      {64, 48, 128, 104},     // centred
      {640, 288, -160, -16},  // a pair picture: its middle 320 columns, cut at the top and the bottom too
      {336, 240, -8, 8},      // wider only
      {320, 256, 0, 0},       // exactly the pane
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TPane pane;
    pane.Control.Bitmap() = PatternPicture(c.Width / 16, c.Height / 16, 1);
    pane.Control.BitmapChanged();
    const QRgb face = pane.Control.palette().color(QPalette::Window).rgb();
    EXPECT_EQ(FirstDifference(pane.Grab(), ToQImage(pane.Control.Bitmap()), c.Left, c.Top, face), "");
  }
}

// (320 - 321) / 2 truncates to 0, not -1: the odd column is cut on the right, the odd row at the bottom.
TEST(PicturePane, OddOverhangIsCutOnTheRightAndAtTheBottom) {
  TPane pane;
  TBitmap15 picture(321, 257);
  const TBitmap15 pattern = PatternPicture(21, 17, 0);
  picture.CopyRect(0, 0, pattern, 0, 0, 321, 257);
  pane.Control.Bitmap() = picture;
  pane.Control.BitmapChanged();
  EXPECT_EQ(FirstDifference(pane.Grab(), ToQImage(picture), 0, 0, 0), "");
}

TEST(PicturePane, WithoutPictureShowsTheFaceColour) {
  TPane pane;
  const QRgb face = pane.Control.palette().color(QPalette::Window).rgb();
  EXPECT_EQ(FirstDifference(pane.Grab(), QImage(), 0, 0, face), "");
}

// Only the left button's double-click runs the handler, anywhere on the pane, beside the picture too.
TEST(PicturePane, OnlyALeftDoubleClickExports) {
  const struct {
    Qt::MouseButton Button;
    QPoint Where;
    bool Exports;
  } cases[] = {
      {Qt::LeftButton, {160, 128}, true},
      {Qt::LeftButton, {2, 250}, true},  // beside the small picture
      {Qt::RightButton, {160, 128}, false},
      {Qt::MiddleButton, {160, 128}, false},
  };
  for (const auto& c : cases) {
    TPane pane;
    pane.Control.Bitmap() = PatternPicture(1, 1, 0);
    pane.Control.BitmapChanged();
    int exports = 0;
    pane.Control.OnDblClick = [&exports] { ++exports; };
    QTest::mouseDClick(&pane.Control, c.Button, {}, c.Where);
    QTest::mouseClick(&pane.Control, c.Button, {}, c.Where);
    EXPECT_EQ(exports, c.Exports ? 1 : 0) << c.Button << " at " << c.Where.x() << ", " << c.Where.y();
  }
}

}  // namespace
}  // namespace quillmar::testing
