// The viewer: initialise the application, make the main window, run the message loop.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "main/icons.h"
#include "main/main_form.h"
#include "platform/drive_table.h"

int main(int argc, char** argv) {
  // Answered before any window system is needed, so they work without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quillmar %s\n", QUILLMAR_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: quillmar [--help | --version]\n\n"
        "Shows the pictures of a game disc's archive ALL.DAT, named by the catalogue Quillmar.dat of the\n"
        "current folder, and saves them as 16-bit BMP files.\n\n"
        "options:\n"
        "  --help     print this help and exit\n"
        "  --version  print the version and exit\n");
    return 0;
  }
  // The viewer takes no command line: Qt sees the program's name alone, from which it takes the title.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication application(qtArgc, argv);
  QApplication::setWindowIcon(quillmar::ApplicationIcon());
  quillmar::TMainForm MainForm(quillmar::SystemDriveTableSources());
  MainForm.show();
  // The window becomes active once shown. Window managers do that by themselves; without one (a bare X
  // server) nothing would, and the first activation, which loads the catalogue, would never come.
  MainForm.activateWindow();
  return application.exec();
}
