// The viewer as the program quillmar starts it, reporting once its window is first shown: its start-up
// over (shown, active, the focus set, the catalogue loaded) and the window painted.
#include <QApplication>

#include "disc/drive_table.h"
#include "main/icons.h"
#include "main/main_form.h"
#include "shown_report.h"

int main(int argc, char** argv) {
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication application(qtArgc, argv);
  QApplication::setWindowIcon(quillmar::ApplicationIcon());
  quillmar::TMainForm MainForm(quillmar::SystemDriveTableSources());
  TShownReport report(&MainForm);
  MainForm.OnStartUpDone = [&report] { report.Ready(); };
  MainForm.show();
  return application.exec();
}
