// The viewer's command line: --help, --version and one optional disc image or folder to start on.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quillmar {

enum class ViewerAction { Run, Help, Version, Usage };

struct ViewerArguments {
  ViewerAction Action = ViewerAction::Run;
  std::string Location;  // for Run: the image or folder given, empty when none was
  std::string Problem;   // for Usage: what is wrong, one line
};

// Parses the words after the program's name. "--" ends the options; the one word that is no option must be
// a folder or a file whose content shows a disc image.
ViewerArguments ParseViewerArguments(const std::vector<std::string>& args);

// Answers Help, Version and Usage without a window (and so without a display): the help or
// "quillmar VERSION" on out (exit code 0), or the problem and the usage line on err (exit code 2).
int AnswerWithoutWindow(const ViewerArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace quillmar
