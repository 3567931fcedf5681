// The catalogue's sections and their entries, as the load leaves them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/byte_string_list.h"

namespace quillmar {

// One section: two parallel lists of byte strings (code page 932), in file order.
struct CatalogSection {
  TByteStringList EntryNames;
  TByteStringList EntryRefs;
};

// The sections numbered from 1, one per section header of the catalogue, in file order.
class SectionTable {
 public:
  // The number of sections.
  int Count() const;
  // Section number (from 1); a number without a section gives an empty section.
  const CatalogSection& Section(int number) const;
  // The reference of entry index of section number; fails with EStringListError::IndexOutOfRange(index)
  // when the section has no such entry.
  std::string_view EntryRef(int number, int index) const;
  // The catalogue's text as the load read it, up to the end of the text: the names and references stand in
  // it. Empty before a load.
  const std::string& Text() const;

  // Used by the load.
  void Clear();
  CatalogSection& AddSection();
  void SetText(std::shared_ptr<const std::string> text);

 private:
  std::vector<CatalogSection> Sections_;
  std::shared_ptr<const std::string> Text_;
};

}  // namespace quillmar
