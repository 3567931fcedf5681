// The command line of the program quillmar-sample-disc, which writes the sample disc where it is told.
#pragma once

#include <iosfwd>

namespace quillmar {

// The program quillmar-sample-disc: "[--iso | --bin-cue] FOLDER". Returns the exit code: 0 when written, 1
// when writing failed, 2 for a wrong command line; messages go to out and err.
int SampleDiscMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace quillmar
