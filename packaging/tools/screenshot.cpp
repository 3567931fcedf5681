// quillmar-screenshot FILE: writes a PNG of the viewer's window showing a pair of the sample disc, for the
// software centre's page. The window runs offscreen on a sample disc of its own, substituted as drive q:
// through a dosdevices folder of a temporary folder, so no configuration of the user is read.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>

#include "main/list_box.h"
#include "main/main_form.h"
#include "sample/sample_disc.h"

namespace {

// Where the screenshot points: the second section and its third entry, the pair of equal size.
constexpr int kSection = 1;
constexpr int kEntry = 2;

bool WaitFor(bool& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillmar-screenshot FILE\n");
    return 2;
  }
  const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QTemporaryDir temp;
  const std::filesystem::path root = temp.path().toStdString();
  const std::filesystem::path disc = root / "disc";
  quillmar::WriteSampleDisc(disc.string());
  std::filesystem::create_directories(root / "dosdevices");
  std::filesystem::create_directory_symlink(disc, root / "dosdevices" / "q:");
  std::filesystem::current_path(disc);

  quillmar::DriveTableSources sources;
  sources.MountInfoPath = (root / "no-mounts").string();
  sources.DosDevicesDir = (root / "dosdevices").string();
  quillmar::TMainForm form(sources);
  bool started = false;
  form.OnStartUpDone = [&started] { started = true; };
  form.show();
  if (!WaitFor(started) || form.ComboBox1->count() <= kSection) {
    std::fprintf(stderr, "quillmar-screenshot: the window did not start on the sample disc\n");
    return 1;
  }
  form.ComboBox1->setCurrentIndex(kSection);
  form.ComboBox1Change();
  form.ListBox1->setCurrentRow(kEntry);
  form.ListBox1Click();
  QApplication::processEvents();
  if (!form.grab().save(output, "PNG")) {
    std::fprintf(stderr, "quillmar-screenshot: can't write %s\n", qPrintable(output));
    return 1;
  }
  return 0;
}
