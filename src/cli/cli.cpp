#include "cli/cli.h"

#include <new>
#include <sstream>
#include <string>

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
    {"gallery", "write a web page to browse and search every picture", RunGallery, kGalleryHelp},
};

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& command : kCommands) {
    if (name == command.Name) return &command;
  }
  return nullptr;
}

// The table of the help, each meaning wrapped to 79 columns under its own start.
std::string ExitCodeTable() {
  std::ostringstream text;
  text << "exit codes:\n";
  for (const ExitCodeInfo& info : kExitCodes) {
    const std::string indent(2 + std::to_string(ToInt(info.Code)).size() + 2, ' ');
    std::string line = "  " + std::to_string(ToInt(info.Code)) + "  ";
    std::istringstream words(info.Meaning);
    for (std::string word; words >> word;) {
      if (line.size() > indent.size() && line.size() + 1 + word.size() > 79) {
        text << line << '\n';
        line = indent;
      }
      line += (line.size() > indent.size() ? " " : "") + word;
    }
    text << line << '\n';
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
          "Lists, draws and exports the pictures of the archive ALL.DAT as the viewer shows\n"
          "them.\n\n"
          "commands:\n";
  for (const CommandInfo& command : kCommands) {
    text << "  " << command.Name << std::string(9 - std::string(command.Name).size(), ' ') << command.Summary
         << '\n';
  }
  text << "\n'quillmar-cli COMMAND --help' tells more about a command.\n"
          "Failures are reported on stderr as one line each, with the viewer's own\n"
          "messages.\n\n"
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
    // An open that failed for a reason the message does not give says it on a line of its own.
    const auto* open = dynamic_cast<const EFileOpenError*>(&failure);
    if (open != nullptr && !open->Reason().empty())
      io.Err << "quillmar-cli: " << Escaped(open->Reason()) << '\n';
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
