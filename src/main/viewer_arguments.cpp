/*
 * Turns the command-line words into one ViewerArguments and answers on text streams the outcomes
 * that need no window. Parsing runs left to right and stops at the first word that settles the
 * outcome: "--version nosuch" gives the version, while "nosuch --version" is a usage error if no
 * such path exists. A result whose Action is still Run must not go to AnswerWithoutWindow, whose
 * default branch would report it as a usage error with an empty problem.
 */
#include "main/viewer_arguments.h"

#include <filesystem>
#include <system_error>

#include "disc/disc_image.h"

namespace quillmar {

namespace {

constexpr const char* kUsageLine = "Usage: quillmar [--help] [--version] [IMAGE | FOLDER]\n";

constexpr const char* kHelpText = R"(
Shows the pictures of a game disc's archive ALL.DAT, by the entries of its
catalogue Quillmar.dat, and saves them as 16-bit BMP files.

IMAGE or FOLDER, when given, becomes a drive of this run under the first free
letter, and the viewer starts on it: a disc image (ISO 9660, BIN/CUE, raw 2352-,
2448- or 2336-byte sectors, Nero, Alcohol, CloneCD, cdrdao, CHD, or one of
these compressed with gzip or xz; known by its content) or a folder whose root
holds ALL.DAT. Without it the viewer starts on the drive of the current folder.

The catalogue Quillmar.dat is read from the current folder; when it is missing
there, from $XDG_CONFIG_HOME/quillmar/Quillmar.dat (by default
~/.config/quillmar/Quillmar.dat).

Options:
  -h, --help     show this help and exit
      --version  show the version and exit
)";

ViewerArguments Bad(const std::string& problem) {
  return ViewerArguments{ViewerAction::Usage, std::string(), problem};
}

bool IsFolderOrImage(const std::string& path) {
  std::error_code error;
  // With the error_code overloads a path that can't be examined counts as false instead of
  // throwing; only a regular file has its content examined.
  return std::filesystem::is_directory(path, error) ||
         (std::filesystem::is_regular_file(path, error) && RecognizeImageFile(path) != ImageKind::NotAnImage);
}

}  // namespace

ViewerArguments ParseViewerArguments(const std::vector<std::string>& args) {
  ViewerArguments parsed;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      // Only the first "--" is dropped: in "-- -h" the second word is tested as a path.
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      return ViewerArguments{ViewerAction::Help, {}, {}};
    } else if (!optionsEnded && arg == "--version") {
      return ViewerArguments{ViewerAction::Version, {}, {}};
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to get here and is tested as a path.
      return Bad("unknown option '" + arg + "'");
    } else if (!parsed.Location.empty()) {
      return Bad("one image or folder at most, not also '" + arg + "'");
    } else if (!IsFolderOrImage(arg)) {
      return Bad("'" + arg + "' is neither a folder nor a disc image");
    } else {
      parsed.Location = arg;
    }
  }
  return parsed;
}

int AnswerWithoutWindow(const ViewerArguments& arguments, std::ostream& out, std::ostream& err) {
  switch (arguments.Action) {
    case ViewerAction::Help:
      out << kUsageLine << kHelpText;
      return 0;
    case ViewerAction::Version:
      out << "quillmar " << QUILLMAR_VERSION << '\n';
      return 0;
    default:
      err << "quillmar: " << arguments.Problem << '\n' << kUsageLine;
      return 2;
  }
}

}  // namespace quillmar
