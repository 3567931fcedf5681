#include "cli/cli.h"

#include <new>
#include <sstream>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/terminal_text.h"
#include "platform/failures.h"

namespace quillmar::cli {

namespace {

struct CommandInfo {
  const char* Name;
  const char* Summary;
  int (*Run)(const std::vector<std::string>& args, TCliIo& io);
  const char* Help;
};

const CommandInfo kCommands[] = {
    {"list", "list the catalogue's sections and entries", RunList, kListHelp},
    {"render", "write one picture as BMP or PNG", RunRender, kRenderHelp},
    {"export", "write every entry's picture into a folder", RunExport, kExportHelp},
    {"import", "write edited pictures back into the archive", RunImport, kImportHelp},
    {"extract", "copy the archive out of a disc image", RunExtract, kExtractHelp},
};

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& command : kCommands) {
    if (name == command.Name) return &command;
  }
  return nullptr;
}

std::string ExitCodeTable() {
  std::ostringstream text;
  text << "exit codes:\n";
  for (const ExitCodeInfo& info : kExitCodes)
    text << "  " << ToInt(info.Code) << "  " << info.Meaning << '\n';
  return text.str();
}

int RunCommand(const std::vector<std::string>& args, TCliIo& io) {
  if (args.empty()) {
    io.Err << ToolHelp();
    return ToInt(ExitCode::Usage);
  }
  const std::string& name = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (name == "--help" || name == "-h" || name == "help") {
    const CommandInfo* command = rest.empty() ? nullptr : FindCommand(rest[0]);
    if (!rest.empty() && command == nullptr) {
      throw EUsageError("quillmar-cli: '" + rest[0] + "' is not a command (see 'quillmar-cli --help')");
    }
    io.Out << (command ? command->Help : ToolHelp());
    return ToInt(ExitCode::Ok);
  }
  if (name == "--version") {
    io.Out << "quillmar-cli " << QUILLMAR_VERSION << '\n';
    return ToInt(ExitCode::Ok);
  }
  const CommandInfo* command = FindCommand(name);
  if (command == nullptr) {
    throw EUsageError("quillmar-cli: '" + name + "' is not a command (see 'quillmar-cli --help')");
  }
  if (AsksForHelp(rest)) {
    io.Out << command->Help;
    return ToInt(ExitCode::Ok);
  }
  return command->Run(rest, io);
}

}  // namespace

std::string ToolHelp() {
  std::ostringstream text;
  text << "usage: quillmar-cli COMMAND [OPTIONS]\n\n"
          "Lists, draws and exports the pictures of the archive ALL.DAT as the viewer shows them.\n\n"
          "commands:\n";
  for (const CommandInfo& command : kCommands) {
    text << "  " << command.Name << std::string(9 - std::string(command.Name).size(), ' ') << command.Summary
         << '\n';
  }
  text << "\n'quillmar-cli COMMAND --help' tells more about a command.\n"
          "Failures are reported on stderr as one line each, with the viewer's own messages; a disc image\n"
          "that can't be read, or a device that is no file, adds a line with the reason.\n\n"
       << ExitCodeTable();
  return text.str();
}

int RunCli(const std::vector<std::string>& args, TCliIo& io) {
  // The one place where failures become exit codes.
  try {
    return RunCommand(args, io);
  } catch (const EUsageError& error) {
    io.Err << Escaped(error.what()) << '\n';
    return ToInt(ExitCode::Usage);
  } catch (const EFileOpenError& failure) {
    // The open message, then the reason on a line of its own where one is known (a disc image that can't
    // be read, a device that is no file).
    const std::string_view message = failure.what();
    const std::size_t reasonBytes = failure.Reason().empty() ? 0 : failure.Reason().size() + 1;
    io.Err << "quillmar-cli: " << Escaped(message.substr(0, message.size() - reasonBytes)) << '\n';
    if (reasonBytes != 0) io.Err << "quillmar-cli: " << Escaped(failure.Reason()) << '\n';
    return ToInt(ExitCode::Failure);
  } catch (const EFailure& failure) {
    // A message may carry a name or a reference from the catalogue: one line, nothing for the terminal.
    io.Err << "quillmar-cli: " << Escaped(failure.what()) << '\n';
    return ToInt(ExitCode::Failure);
  } catch (const std::bad_alloc&) {
    io.Err << "quillmar-cli: out of memory\n";
    return ToInt(ExitCode::Failure);
  } catch (const std::exception& error) {
    io.Err << "quillmar-cli: " << Escaped(error.what()) << '\n';
    return ToInt(ExitCode::Failure);
  }
}

}  // namespace quillmar::cli
