// The main of the window's tests: the QApplication exists before any test, on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise (test discovery runs the programs at build time, without a display).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/main_form.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // One locale on every machine: Qt has no translation for it, so its texts take the window's Japanese.
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("LANGUAGE");
  // The save dialog keeps its state in Qt's settings file; the tests give it a folder of their own instead
  // of the user's configuration.
  std::string configHome = (std::filesystem::temp_directory_path() / "quillmar-window-tests-XXXXXX").string();
  if (mkdtemp(configHome.data()) == nullptr) return 2;
  setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", configHome.c_str(), 1);

  int result = 0;
  {
    QApplication application(argc, argv);
    // Closing a test's window must not end the application that the next test runs in.
    QApplication::setQuitOnLastWindowClosed(false);
    quillmar::InstallFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  std::error_code ignored;
  std::filesystem::remove_all(configHome, ignored);
  return result;
}
