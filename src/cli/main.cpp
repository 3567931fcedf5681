// quillmar-cli: the program around RunCli.
#include <unistd.h>

#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  quillmar::cli::TCliIo io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                           quillmar::SystemDriveTableSources()};
  const int code = quillmar::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
  std::cout.flush();
  return code;
}
