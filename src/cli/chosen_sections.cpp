/*
 * Turns the --section options into section numbers through a set, which sorts them and drops
 * repeats: 3, 1, 3 gives 1, 3.
 */
#include "cli/chosen_sections.h"

#include <set>

namespace quillmar::cli {

std::vector<int> ChosenSections(const std::string& command, const TParsedOptions& options,
                                const SectionTable& table) {
  std::set<int> chosen;
  for (const std::string& text : options.Values("section")) {
    const int number = PositiveNumber(command, "section", text);
    // PositiveNumber has already refused anything below 1, so only the upper bound is left to
    // check.
    if (number > table.Count()) {
      throw EUsageError("quillmar-cli " + command + ": the catalogue has no section " +
                        std::to_string(number) + " (it has " + std::to_string(table.Count()) + ")");
    }
    chosen.insert(number);
  }
  if (chosen.empty()) {
    for (int s = 1; s <= table.Count(); ++s) chosen.insert(s);
  }
  return std::vector<int>(chosen.begin(), chosen.end());
}

}  // namespace quillmar::cli
