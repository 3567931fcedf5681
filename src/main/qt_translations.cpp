/*
 * Looks for Qt's base translation first in the wanted locale, then in Japanese, and hands the one
 * found to the application for the whole run.
 */
#include "main/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace quillmar {

std::unique_ptr<QTranslator> QtTranslatorFor(const QLocale& locale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  if (translator->load(locale, "qtbase", "_", folder)) return translator;
  if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_", folder)) return translator;
  return nullptr;
}

void InstallQtTranslations() {
  static bool installed = false;
  if (installed) return;
  // Set before the search, so when neither translation is found, later calls return at once
  // instead of searching the folder again.
  installed = true;
  if (std::unique_ptr<QTranslator> translator = QtTranslatorFor(QLocale::system())) {
    // The application keeps it for the rest of the run.
    QTranslator* kept = translator.release();
    kept->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(kept);
  }
}

}  // namespace quillmar
