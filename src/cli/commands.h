// The commands of quillmar-cli, called by RunCli with the words after the command's name. Each returns its
// exit code or fails with EUsageError or EFailure, which RunCli reports.
#pragma once

#include <string>
#include <vector>

#include "catalog/section_table.h"
#include "cli/arguments.h"
#include "cli/cli.h"

namespace quillmar::cli {

int RunList(const std::vector<std::string>& args, TCliIo& io);
int RunRender(const std::vector<std::string>& args, TCliIo& io);
int RunExport(const std::vector<std::string>& args, TCliIo& io);
int RunImport(const std::vector<std::string>& args, TCliIo& io);
int RunExtract(const std::vector<std::string>& args, TCliIo& io);
int RunGallery(const std::vector<std::string>& args, TCliIo& io);

// Each command's options and help, from which its --help is made (see help_text.h); and the tool's help.
const CommandDef& ListCommand();
const CommandDef& RenderCommand();
const CommandDef& ExportCommand();
const CommandDef& ImportCommand();
const CommandDef& ExtractCommand();
const CommandDef& GalleryCommand();
std::string ToolHelp();

// Loads the catalogue at path into table and returns the captions (code page 932). Fails with an EFailure
// whose message is path, ": " and the load's message, since the load's messages don't name the file.
std::vector<std::string> LoadCatalogFile(const std::string& path, SectionTable& table);

// Flushes out; fails with EStreamWriteError when anything written to it was lost (a full disk, a closed
// pipe).
void FlushOrFail(TCliStream& out);

}  // namespace quillmar::cli
