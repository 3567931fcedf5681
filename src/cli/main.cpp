// quillmar-cli: the program around RunCli.
#include <malloc.h>
#include <unistd.h>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // Every job takes and frees bitmaps of a few hundred KiB for each picture. glibc would hand each back
  // to the system and map it again for the next picture (a TLB shoot-down across the processors, then
  // pages zeroed anew): kept by the allocator, they are reused. Larger bitmaps are still mapped apart.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  // Its own streams on the descriptors, made when a command first prints through them: the standard ones
  // would be set up at every start.
  quillmar::cli::TCliIo io{quillmar::cli::TCliStream(STDOUT_FILENO, false),
                           quillmar::cli::TCliStream(STDERR_FILENO, true), ::isatty(STDERR_FILENO) == 1,
                           quillmar::SystemDriveTableSources()};
  const int code = quillmar::cli::RunCli(std::vector<std::string>(argv + 1, argv + argc), io);
  io.Out.Flush();
  return code;
}
