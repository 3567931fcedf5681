// The two programs of the start-up benchmark end by writing the moment their window was first shown: ready
// (activated, and for the viewer its start-up over) and painted once. The moment is in nanoseconds of
// CLOCK_MONOTONIC, the clock that the benchmark reads before it starts them.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

class TShownReport : public QObject {
 public:
  explicit TShownReport(QWidget* window) { window->installEventFilter(this); }

  void Ready() {
    Ready_ = true;
    Check();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    // The report waits until the whole repaint that this paint event begins is over.
    if (event->type() == QEvent::Paint && !Painted_) {
      Painted_ = true;
      QMetaObject::invokeMethod(
          this, [this] { Check(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  void Check() {
    if (!Ready_ || !Painted_) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    // The measurement ends here; neither program's teardown is timed.
    std::_Exit(0);
  }

  bool Ready_ = false;
  bool Painted_ = false;
};
