// The viewer: answer --help and --version, or initialise the application, make the main window on the
// drive table (with the image or folder given, if any) and run the message loop.
#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "disc/drive_table.h"
#include "main/icons.h"
#include "main/main_form.h"
#include "main/viewer_arguments.h"

int main(int argc, char** argv) {
  // Read before Qt starts, so that help, version and usage errors need no display.
  const quillmar::ViewerArguments arguments =
      quillmar::ParseViewerArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (arguments.Action != quillmar::ViewerAction::Run) {
    return quillmar::AnswerWithoutWindow(arguments, std::cout, std::cerr);
  }

  // Qt sees the program's name alone, from which it takes the title.
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication application(qtArgc, argv);
  QApplication::setWindowIcon(quillmar::ApplicationIcon());
  quillmar::DriveTableSources sources = quillmar::SystemDriveTableSources();
  sources.GivenLocation = arguments.Location;
  quillmar::TMainForm MainForm(sources);
  // Shown, the window asks for its activation itself after its first paint (see TMainForm), also where no
  // window manager would give it.
  MainForm.show();
  return application.exec();
}
