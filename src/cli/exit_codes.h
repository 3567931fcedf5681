// The exit codes of quillmar-cli: the one table that every command and the help text use.
#pragma once

namespace quillmar::cli {

enum class ExitCode : int {
  Ok = 0,             // everything asked for was done
  EntriesFailed = 1,  // export, import, gallery: some entries failed or were refused, the others were done
  Usage = 2,          // the command line is wrong: nothing was done
  Failure = 3,        // a bad reference, or the archive, the catalogue or a file could not be read or written
};

struct ExitCodeInfo {
  ExitCode Code;
  const char* Meaning;
};

inline constexpr ExitCodeInfo kExitCodes[] = {
    {ExitCode::Ok, "success"},
    {ExitCode::EntriesFailed,
     "export, import, gallery: some entries failed or were refused (each is reported), the others were done"},
    {ExitCode::Usage, "usage error: unknown command or option, missing or bad value"},
    {ExitCode::Failure,
     "failure: a bad reference, or the archive, catalogue or output can't be read or written"},
};

inline int ToInt(ExitCode code) {
  return static_cast<int>(code);
}

}  // namespace quillmar::cli
