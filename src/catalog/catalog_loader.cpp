#include "catalog/catalog_loader.h"

#include <algorithm>
#include <memory>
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

// The first blank splits the reference from the name; a line without one is all name. Both stay where they
// stand in the text (the line begins at position at).
void AddEntry(std::string_view line, std::size_t at, CatalogSection& section) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    section.EntryRefs.AddRange(at, 0);
    section.EntryNames.AddRange(at, std::min(line.size(), kMaxNameBytes));
    return;
  }
  section.EntryRefs.AddRange(at, blank);
  section.EntryNames.AddRange(at + blank + 1, std::min(line.size() - blank - 1, kMaxNameBytes));
}

}  // namespace

void LoadCatalog(const std::string& fileName, SectionTable& table,
                 const std::function<void(const std::string& caption)>& appendCaption) {
  table.Clear();
  TTextFile file(fileName);
  // The names and references are ranges of the file's own text, which the sections keep once it is read,
  // also when reading fails part-way.
  const auto text = std::make_shared<std::string>();
  // Entry lines before the first header belong to no section and are passed over.
  CatalogSection* current = nullptr;
  try {
    while (!file.Eof()) {
      const std::string_view line = file.ReadLine();
      if (!line.empty() && line[0] == '[') {
        appendCaption(HeaderCaption(line));
        current = &table.AddSection();
        current->EntryNames = TByteStringList(text);
        current->EntryRefs = TByteStringList(text);
      } else if (!line.empty() && line[0] == ';') {
        // a comment
      } else if (current != nullptr) {
        AddEntry(line, file.PositionOf(line), *current);
      }
    }
  } catch (...) {
    *text = file.TakeText();
    table.SetText(text);
    throw;
  }
  *text = file.TakeText();
  table.SetText(text);
}

}  // namespace quillmar
