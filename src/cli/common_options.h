// The options that several commands take, each defined once with the help line that those commands share.
#pragma once

#include <string>

#include "cli/arguments.h"

namespace quillmar::cli {

// --archive PATH, described as the commands that read the archive describe it, or by help.
OptionDef ArchiveOption(std::string help = std::string());

// --catalog FILE, described with its default, or by help.
OptionDef CatalogOption(std::string help = std::string());

// --section N, repeatable: "chosen N only", chosen being what the command does with a section ("export
// section").
OptionDef SectionOption(const std::string& chosen);

// --jobs N, "work at the same time", with the default that ChooseJobCount gives.
OptionDef JobsOption(const std::string& work);

// -o, --output OUT, the one file that a command writes, described by help.
OptionDef OutputOption(std::string help);

}  // namespace quillmar::cli
