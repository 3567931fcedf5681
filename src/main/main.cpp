// The viewer: initialise the application, make the main window, run the message loop.
#include <QApplication>

#include "main/icons.h"
#include "main/main_form.h"
#include "disc/drive_table.h"

int main(int argc, char** argv) {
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
