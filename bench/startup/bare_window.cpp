// The reference: a bare Qt window holding one list box, empty, or with one line of text when started with
// the argument "text" (which makes it load a font, as every window with text must).
#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QWidget>
#include <cstring>

#include "shown_report.h"

namespace {

// The window is ready at its first activation, which the viewer also waits for.
class TFirstActivation : public QObject {
 public:
  explicit TFirstActivation(TShownReport& report) : Report_(report) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && !Seen_) {
      Seen_ = true;
      QMetaObject::invokeMethod(
          this, [this] { Report_.Ready(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  TShownReport& Report_;
  bool Seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const bool withText = argc > 1 && std::strcmp(argv[1], "text") == 0;
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication application(qtArgc, argv);
  QWidget window;
  window.resize(496, 272);
  QListWidget list(&window);
  list.setGeometry(8, 62, 146, 204);
  if (withText) list.addItem("Quillmar");
  TShownReport report(&window);
  TFirstActivation activation(report);
  window.installEventFilter(&activation);
  window.show();
  return application.exec();
}
