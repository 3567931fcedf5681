// TFramePlacement: places a top-level window on the primary screen by its outer size (frame, title bar and
// menu bar included). A window manager frames a window only after it is shown, so the window is placed when
// shown, by the frame known then, and once more as soon as its frame is known.
#pragma once

#include <QMargins>
#include <QObject>

class QWidget;

namespace quillmar {

class TFramePlacement : public QObject {
 public:
  // Places window at (free width / 2, free height / heightDivisor) of the screen: at its first showing
  // only, or at every showing when everyShowing.
  TFramePlacement(QWidget* window, int heightDivisor, bool everyShowing);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Places the window by the frame known now; framed: the window is mapped and framed already.
  void Place(bool framed);

  QWidget* Window_;
  int HeightDivisor_;
  bool EveryShowing_;
  bool Shown_ = false;
  bool FrameAwaited_ = false;  // placed without a frame; placed again once the frame is known
  QMargins PlacedWith_;
};

}  // namespace quillmar
