// quillmar-cli: the commands list, render and export, run on a command line.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_stream.h"
#include "disc/drive_table.h"

namespace quillmar::cli {

struct TCliIo {
  TCliStream Out;              // listings and help
  TCliStream Err;              // failures, progress and summaries
  bool ErrIsTerminal = false;  // draw a progress bar instead of a line per entry
  DriveTableSources Drives;    // where "d:" is looked up
};

// Runs the command in args (the words after the program's name) and returns the exit code from the table in
// exit_codes.h. Never throws: every failure becomes a line on io.Err.
int RunCli(const std::vector<std::string>& args, TCliIo& io);

}  // namespace quillmar::cli
