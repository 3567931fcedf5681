// The sections a command works on: those of its --section options, or every section.
#pragma once

#include <vector>

#include "catalog/section_table.h"
#include "cli/arguments.h"

namespace quillmar::cli {

// The sorted numbers of the sections named by --section (each once), or of every section of table when
// none is named. Fails with EUsageError naming command for a number that is no section of table.
std::vector<int> ChosenSections(const std::string& command, const TParsedOptions& options,
                                const SectionTable& table);

}  // namespace quillmar::cli
