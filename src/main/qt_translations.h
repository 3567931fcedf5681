// Qt's own texts (the save dialog's, the buttons of the message boxes) in the language of the system's
// locale, or in Japanese, the window's own language, where Qt has no translation for the locale.
#pragma once

#include <QLocale>
#include <QTranslator>
#include <memory>

namespace quillmar {

// The translator of Qt's texts for locale, else the Japanese one; null when neither is installed.
std::unique_ptr<QTranslator> QtTranslatorFor(const QLocale& locale);

// Installs QtTranslatorFor(the system's locale) into the application, on the first call only. Called when
// the first window that shows Qt's texts is made, so that start-up loads no translation.
void InstallQtTranslations();

}  // namespace quillmar
