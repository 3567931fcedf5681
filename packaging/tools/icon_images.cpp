// quillmar-icon-images FOLDER: writes the application icon, as the window draws it, into FOLDER in the
// layout of the hicolor icon theme: FOLDER/NxN/apps/quillmar.png for every size of the theme's usual set,
// and FOLDER/scalable/apps/quillmar.svg, the same drawing as an SVG picture of 32 units.
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>
#include <cstdio>

#include "main/icons.h"

namespace {

bool WriteScalableIcon(const QString& folder) {
  const QString file = folder + "/quillmar.svg";
  if (!QDir().mkpath(folder)) return false;
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setSize(QSize(32, 32));
  svg.setViewBox(QRect(0, 0, 32, 32));
  svg.setTitle(QStringLiteral("Quillmar"));
  svg.setDescription(QStringLiteral("The icon of the Quillmar picture viewer"));
  QPainter painter;
  if (!painter.begin(&svg)) return false;
  quillmar::PaintApplicationIcon(painter, 32);
  return painter.end();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quillmar-icon-images FOLDER\n");
    return 2;
  }
  // Drawing needs no screen; the build has none.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    const QString file = folder + "/quillmar.png";
    const QPixmap image = quillmar::ApplicationIconImage(size);
    if (!QDir().mkpath(folder) || image.width() != size || !image.save(file, "PNG")) {
      std::fprintf(stderr, "quillmar-icon-images: can't write %s\n", qPrintable(file));
      return 1;
    }
  }
  if (!WriteScalableIcon(root + "/scalable/apps")) {
    std::fprintf(stderr, "quillmar-icon-images: can't write %s/scalable/apps/quillmar.svg\n", qPrintable(root));
    return 1;
  }
  return 0;
}
