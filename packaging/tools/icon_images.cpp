// quillmar-icon-images FOLDER: writes the application icon, as the window draws it, into FOLDER in the
// layout of the hicolor icon theme: FOLDER/NxN/apps/quillmar.png for every size of the theme's usual set.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "main/icons.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillmar-icon-images FOLDER\n");
    return 2;
  }
  // Drawing needs no screen; the build has none.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    const QString file = folder + "/quillmar.png";
    const QPixmap image = quillmar::ApplicationIconImage(size);
    if (!QDir().mkpath(folder) || image.width() != size || !image.save(file, "PNG")) {
      std::fprintf(stderr, "quillmar-icon-images: can't write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
