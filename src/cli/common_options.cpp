/*
 * Builds option definitions that commands can put in their option lists, so that an option keeps
 * the same name and value word wherever it is used.
 */
#include "cli/common_options.h"

#include "catalog/catalog_loader.h"

namespace quillmar::cli {

OptionDef ArchiveOption(std::string help) {
  // An empty help asks for the general text; any other text replaces it whole.
  if (help.empty()) {
    help =
        "the archive: a file, a folder holding ALL.DAT (in any case), a disc image holding it (ISO, "
        "BIN/CUE, raw sectors, Nero, Alcohol, CloneCD, cdrdao, CHD, gzip or xz; known by its content), or a "
        "drive \"d:\" of the drive table (folders and images linked in ~/.config/quillmar/dosdevices, then "
        "the mounts)";
  }
  return {.Long = "archive", .Value = "PATH", .Help = std::move(help)};
}

OptionDef CatalogOption(std::string help) {
  if (help.empty()) {
    help = "the catalogue (default: " + std::string(kCatalogFileName) + " in the current directory)";
  }
  return {.Long = "catalog", .Value = "FILE", .Help = std::move(help)};
}

OptionDef SectionOption(const std::string& chosen) {
  // ChosenSections reads the values under this name; without Repeatable, ParseOptions would refuse
  // a second --section.
  return {.Long = "section",
          .Value = "N",
          .Repeatable = true,
          .Help = chosen + " N only; may be given more than once"};
}

// The limits are only described here, for the help; this function does not lower the count.
OptionDef JobsOption(const std::string& work) {
  return {
      .Long = "jobs",
      .Value = "N",
      .Help = work +
              " at the same time (default: the processors this process may use; a larger count is lowered "
              "to them, and to what the memory available holds)"};
}

OptionDef OutputOption(std::string help) {
  return {.Long = "output", .Short = 'o', .Value = "OUT", .Help = std::move(help)};
}

}  // namespace quillmar::cli
