/*
 * Turns a command line into one call of WriteSampleDisc, and its outcome into text and an exit
 * code. Help and version are answered first, and only when they stand alone; after them an option
 * moves the index of the folder argument, so that one check covers the count and shape of all
 * three forms. Text goes only to the two streams passed in, so a caller can capture it.
 */
#include "sample/sample_disc_program.h"

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "sample/sample_disc.h"

namespace quillmar {

int SampleDiscMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  static constexpr const char* kUsage = "usage: quillmar-sample-disc [--iso | --bin-cue] FOLDER\n";
  static constexpr const char* kDescription =
      "Writes a sample disc into FOLDER: ALL.DAT and its catalogue Quillmar.dat; with\n"
      "--iso the archive inside sample.iso, with --bin-cue inside sample.bin and its\n"
      "cue sheet sample.cue.\n";
  if (argc == 2 && std::string(argv[1]) == "--help") {
    out << kUsage << '\n'
        << kDescription
        << "\noptions:\n"
           "  --iso      write the archive inside an ISO 9660 image, sample.iso\n"
           "  --bin-cue  write it inside a raw BIN/CUE pair, sample.bin and sample.cue\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n";
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    out << "quillmar-sample-disc " << QUILLMAR_VERSION << "\n";
    return 0;
  }
  SampleDiscForm form = SampleDiscForm::Folder;
  int at = 1;
  // An option counts only with exactly one argument after it; "--iso" alone leaves at at 1 and is
  // then refused for its dash.
  if (argc == 3 && std::string(argv[1]) == "--iso") {
    form = SampleDiscForm::Iso;
    ++at;
  } else if (argc == 3 && std::string(argv[1]) == "--bin-cue") {
    form = SampleDiscForm::BinCue;
    ++at;
  }
  // A folder whose name begins with "-" is an option mistyped far more often than a folder: give it as
  // "./-name".
  if (argc != at + 1 || argv[at][0] == '\0' || argv[at][0] == '-') {
    err << kUsage << kDescription;
    return 2;
  }
  std::vector<std::string> written;
  try {
    written = WriteSampleDisc(argv[at], form);
  } catch (const std::exception& failure) {
    err << "quillmar-sample-disc: " << failure.what() << "\n";
    return 1;
  }
  out << "Wrote";
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Two paths read "a and b", three read "a, b and c"; the BIN/CUE form is the one that gives
    // three.
    out << (i == 0 ? " " : i + 1 == written.size() ? " and " : ", ") << written[i];
  }
  out << "\n";
  return 0;
}

}  // namespace quillmar
