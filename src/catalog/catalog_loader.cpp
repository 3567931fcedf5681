#include "catalog/catalog_loader.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "catalog/catalog_line.h"
#include "platform/text_file.h"

namespace quillmar {

namespace {

// A range of the file's text: where the view stands in it (the line begins at position at).
void AddRange(TByteStringList& list, std::string_view part, std::string_view line, std::size_t at) {
  list.AddRange(at + static_cast<std::size_t>(part.data() - line.data()), part.size());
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
      const TCatalogLine parsed = ParseCatalogLine(line);
      if (parsed.Kind == CatalogLineKind::Header) {
        appendCaption(std::string(parsed.Caption));
        current = &table.AddSection();
        current->EntryNames = TByteStringList(text);
        current->EntryRefs = TByteStringList(text);
      } else if (parsed.Kind == CatalogLineKind::Entry && current != nullptr) {
        const std::size_t at = file.PositionOf(line);
        AddRange(current->EntryRefs, parsed.Ref, line, at);
        AddRange(current->EntryNames, parsed.Name, line, at);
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
