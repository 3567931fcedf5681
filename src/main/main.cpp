// The viewer: answer --help and --version, or initialise the application, make the main window on the
// drive table (with the image or folder given, if any) and run the message loop. Where there is no display,
// it says so in one line instead of letting Qt abort.
#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "disc/drive_table.h"
#include "main/error_display.h"
#include "main/icons.h"
#include "main/main_form.h"
#include "main/viewer_arguments.h"

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Empty where Qt can open a window; else why it can't, for the line "needs a display ...". A platform that
// QT_QPA_PLATFORM names other than X and Wayland (offscreen, vnc, linuxfb, ...) brings its own display.
std::string MissingDisplay() {
  const bool x = IsSet("DISPLAY");
  const bool wayland = IsSet("WAYLAND_DISPLAY");
  const std::string neither = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  if (!IsSet("QT_QPA_PLATFORM")) return x || wayland ? std::string() : neither;
  // A list of platforms to try in turn ("wayland;xcb"), each with its options after a colon.
  const std::string platforms = std::getenv("QT_QPA_PLATFORM");
  bool needsX = false;
  bool needsWayland = false;
  for (std::size_t start = 0; start <= platforms.size();) {
    const std::size_t end = std::min(platforms.find(';', start), platforms.size());
    const std::string entry = platforms.substr(start, end - start);
    const std::string name = entry.substr(0, entry.find(':'));
    start = end + 1;
    if (name == "xcb") {
      if (x) return {};
      needsX = true;
    } else if (name.rfind("wayland", 0) == 0) {
      if (wayland) return {};
      needsWayland = true;
    } else if (!name.empty()) {
      return {};
    }
  }
  if (!needsX && !needsWayland) return {};
  return "QT_QPA_PLATFORM is '" + platforms + "', and " +
         (needsX && needsWayland ? neither : needsX ? "DISPLAY is not set" : "WAYLAND_DISPLAY is not set");
}

// While the application starts, Qt's messages are held back, so that a platform that can't start (a display
// that can't be reached) ends the program with one line and exit code 1 instead of Qt's abort; once it has
// started, they are given out as Qt would have.
struct TStartingMessage {
  QtMsgType Type;
  std::string Category;
  QString Text;
};
QtMessageHandler startingHandler = nullptr;
std::vector<TStartingMessage> startingMessages;

void HoldStartingMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const std::string category = context.category != nullptr ? context.category : "default";
  if (type != QtFatalMsg) {
    startingMessages.push_back(TStartingMessage{type, category, text});
    return;
  }
  // The platform's own first word on it says more than the fatal line ("no Qt platform plugin could be
  // initialized").
  QString reason = text.section('\n', 0, 0);
  for (const TStartingMessage& message : startingMessages) {
    if (message.Category.rfind("qt.qpa", 0) == 0) {
      reason = message.Text;
      break;
    }
  }
  std::fprintf(stderr, "quillmar: can't open a window: %s\n", qPrintable(reason));
  std::fflush(stderr);
  std::_Exit(1);
}

void BeginStarting() {
  startingHandler = qInstallMessageHandler(HoldStartingMessage);
}

void EndStarting() {
  qInstallMessageHandler(startingHandler);
  for (const TStartingMessage& message : startingMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.Category.c_str());
    qt_message_output(message.Type, context, message.Text);
  }
  startingMessages.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // Read before Qt starts, so that help, version and usage errors need no display.
  const quillmar::ViewerArguments arguments =
      quillmar::ParseViewerArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (arguments.Action != quillmar::ViewerAction::Run) {
    const int exitCode = quillmar::AnswerWithoutWindow(arguments, std::cout, std::cerr);
    // Started from a file manager ("Open with"), the viewer's stderr is seen by no one: where there is a
    // display, the problem is shown in a failure box as well; not on a platform without a screen
    // (offscreen, minimal), where no one could close it.
    if (arguments.Action != quillmar::ViewerAction::Usage || !MissingDisplay().empty()) return exitCode;
    std::cerr.flush();
    int qtArgc = argc > 0 ? 1 : 0;
    BeginStarting();
    QApplication application(qtArgc, argv);
    EndStarting();
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
      quillmar::ShowFailure(nullptr, arguments.Problem);
    }
    return exitCode;
  }
  const std::string missingDisplay = MissingDisplay();
  if (!missingDisplay.empty()) {
    std::cerr << "quillmar: needs a display to open its window: " << missingDisplay << '\n';
    return 1;
  }

  // Qt sees the program's name alone, from which it takes the title.
  int qtArgc = argc > 0 ? 1 : 0;
  BeginStarting();
  QApplication application(qtArgc, argv);
  EndStarting();
  // The desktop entry's name: how a Wayland compositor finds the window's icon and ends the launch feedback.
  QApplication::setDesktopFileName(QStringLiteral(QUILLMAR_APP_ID));
  QApplication::setWindowIcon(quillmar::ApplicationIcon());
  quillmar::DriveTableSources sources = quillmar::SystemDriveTableSources();
  sources.GivenLocation = arguments.Location;
  quillmar::TMainForm MainForm(sources);
  // Shown, the window asks for its activation itself after its first paint (see TMainForm), also where no
  // window manager would give it.
  MainForm.show();
  return application.exec();
}
