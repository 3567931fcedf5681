// TPictureControl: an image control that shows a TBitmap15 at one pixel per pixel (centred or from its
// top-left corner, cut off at its edges) or an icon, and shows the face colour without a picture.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "platform/bitmap15.h"

namespace quillmar {

class TPictureControl : public QWidget {
 public:
  enum class TPlacement { Centre, TopLeft };

  TPictureControl(TPlacement placement, QWidget* parent);

  // The bitmap that the control shows unless it holds an icon; callers draw into it, then call
  // BitmapChanged. No pixels means no picture.
  TBitmap15& Bitmap() { return Bitmap_; }
  const TBitmap15& Bitmap() const { return Bitmap_; }
  // Makes the bitmap the control's picture again (an icon held goes) and repaints.
  void BitmapChanged();

  // Makes the icon the control's picture; the bitmap is emptied.
  void SetIcon(const QPixmap& icon);
  bool HoldsIcon() const { return !Icon_.isNull(); }

  // Runs on a double-click of the left button anywhere on the control.
  std::function<void()> OnDblClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  TPlacement Placement_;
  TBitmap15 Bitmap_;
  QPixmap Icon_;
};

}  // namespace quillmar
