#include "cli/cli.h"

#include <new>
#include <sstream>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/help_text.h"
#include "cli/terminal_text.h"
#include "platform/failures.h"

namespace quillmar::cli {

namespace {

struct CommandInfo {
  const char* Name;
  const char* Summary;
  int (*Run)(const std::vector<std::string>& args, TCliIo& io);
  const CommandDef& (*Def)();
};

const CommandInfo kCommands[] = {
    {"list", "list the catalogue's sections and entries", RunList, ListCommand},
    {"render", "write one picture as BMP or PNG", RunRender, RenderCommand},
    {"export", "write every entry's picture into a folder", RunExport, ExportCommand},
    {"import", "write edited pictures back into the archive", RunImport, ImportCommand},
    {"extract", "copy the archive out of a disc image", RunExtract, ExtractCommand},
    {"gallery", "write a web page to browse and search every picture", RunGallery, GalleryCommand},
};

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& command : kCommands) {
    if (name == command.Name) return &command;
  }
  return nullptr;
}

// The table of the help, each meaning wrapped under its own start.
std::string ExitCodeTable() {
  std::ostringstream text;
  text << "exit codes:\n";
  for (const ExitCodeInfo& info : kExitCodes) {
    const std::string code = std::to_string(ToInt(info.Code));
    text << HangingText("  " + code, 2 + code.size() + 2, info.Meaning);
  }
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
    io.Out << (command ? HelpText(command->Def()) : ToolHelp());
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
    io.Out << HelpText(command->Def());
    return ToInt(ExitCode::Ok);
  }
  return command->Run(rest, io);
}

}  // namespace

std::string ToolHelp() {
  std::ostringstream text;
  text << "usage: quillmar-cli COMMAND [OPTIONS]\n\n"
          "Lists, draws and exports the pictures of the archive ALL.DAT as the viewer shows\n"
          "them.\n\n"
          "commands:\n";
  for (const CommandInfo& command : kCommands) {
    text << "  " << command.Name << std::string(9 - std::string(command.Name).size(), ' ') << command.Summary
         << '\n';
  }
  text << "\n'quillmar-cli COMMAND --help' tells more about a command.\n"
          "Failures are reported on stderr as one line each, with the viewer's own\n"
          "messages; a disc image that can't be read, a device that is no file, or an\n"
          "archive in use by another program adds a line with the reason.\n\n"
       << ExitCodeTable();
  return text.str();
}

int RunCli(const std::vector<std::string>& args, TCliIo& io) {
  // A line on a terminal or in a log is all the user gets: it names what the system said.
  SetSystemTextsInMessages(true);
  // The one place where failures become exit codes.
  try {
    return RunCommand(args, io);
  } catch (const EUsageError& error) {
    io.Err << Escaped(error.what()) << '\n';
    return ToInt(ExitCode::Usage);
  } catch (const EFailure& failure) {
    // A message may carry a name or a reference from the catalogue: one line, nothing for the terminal.
    io.Err << "quillmar-cli: " << Escaped(failure.what()) << '\n';
    // An open that failed for a reason the message does not give (a disc image that can't be read, a
    // device that is no file, an archive held by another program) says it on a line of its own.
    const auto* open = dynamic_cast<const EFileOpenError*>(&failure);
    if (open != nullptr && !open->Reason().empty()) {
      io.Err << "quillmar-cli: " << Escaped(open->Reason()) << '\n';
    }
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
