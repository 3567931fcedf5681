#include "catalog/catalog_loader.h"

#include <string_view>

#include "platform/cp932.h"
#include "platform/text_file.h"

namespace quillmar {

namespace {

constexpr std::size_t kMaxNameBytes = 100;

// The caption runs from after the "[" to the first "]" that is a character of its own; without one it is
// empty.
std::string HeaderCaption(std::string_view line) {
  const std::string_view body = line.substr(1);
  const std::size_t close = FindCp932Byte(body, ']');
  if (close == std::string_view::npos) return std::string();
  return std::string(body.substr(0, close));
}

// The first blank splits the reference from the name; a line without one is all name.
void AddEntry(std::string_view line, CatalogSection& section) {
  const std::size_t blank = line.find(' ');
  std::string_view ref;
  std::string_view name = line;
  if (blank != std::string_view::npos) {
    ref = line.substr(0, blank);
    name = line.substr(blank + 1);
  }
  section.EntryNames.push_back(name.substr(0, kMaxNameBytes));
  section.EntryRefs.push_back(ref);
}

}  // namespace

void LoadCatalog(const std::string& fileName, SectionTable& table,
                 const std::function<void(const std::string& caption)>& appendCaption) {
  table.Clear();
  TTextFile file(fileName);
  // Entry lines before the first header belong to no section and are passed over.
  CatalogSection* current = nullptr;
  while (!file.Eof()) {
    const std::string_view line = file.ReadLine();
    if (!line.empty() && line[0] == '[') {
      appendCaption(HeaderCaption(line));
      current = &table.AddSection();
    } else if (!line.empty() && line[0] == ';') {
      // a comment
    } else if (current != nullptr) {
      AddEntry(line, *current);
    }
  }
}

}  // namespace quillmar
