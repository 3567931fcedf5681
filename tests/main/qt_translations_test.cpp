// Qt's texts follow the locale where Qt has a translation for it, and are Japanese where it has none.
#include "main/qt_translations.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>

namespace quillmar::testing {
namespace {

TEST(QtTranslations, FollowTheLocaleElseJapanese) {
  const struct {
    QLocale Locale;
    QString SaveAs;  // the save dialog's title
    QString Cancel;
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "Speichern unter", "Abbrechen"},
      {QLocale(QLocale::French, QLocale::France), "Enregistrer sous", "Annuler"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "名前を付けて保存", "キャンセル"},
      // English is Qt's own language: its translation leaves the texts as they are.
      {QLocale(QLocale::English, QLocale::UnitedStates), "", ""},
      // No translation: the window's Japanese.
      {QLocale::c(), "名前を付けて保存", "キャンセル"},
      {QLocale(QLocale::Zulu, QLocale::SouthAfrica), "名前を付けて保存", "キャンセル"},
  };
  for (const auto& c : cases) {
    const auto translator = QtTranslatorFor(c.Locale);
    ASSERT_NE(translator, nullptr) << c.Locale.name().toStdString();
    EXPECT_EQ(translator->translate("QFileDialog", "Save As"), c.SaveAs) << c.Locale.name().toStdString();
    EXPECT_EQ(translator->translate("QPlatformTheme", "Cancel"), c.Cancel) << c.Locale.name().toStdString();
  }
}

}  // namespace
}  // namespace quillmar::testing
