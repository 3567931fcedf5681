/*
 * Keeps the sections, numbered from 1, beside the text their strings stand in; a bad number or a
 * missing text yields a static empty object.
 */
#include "catalog/section_table.h"

#include <utility>

#include "platform/failures.h"

namespace quillmar {

int SectionTable::Count() const {
  return static_cast<int>(Sections_.size());
}

const CatalogSection& SectionTable::Section(int number) const {
  static const CatalogSection kEmpty;
  if (number < 1 || number > Count()) return kEmpty;
  return Sections_[static_cast<std::size_t>(number - 1)];
}

std::string_view SectionTable::EntryRef(int number, int index) const {
  const TByteStringList& refs = Section(number).EntryRefs;
  // A bad section number also fails here, because its empty section has no valid index.
  if (index < 0 || static_cast<std::size_t>(index) >= refs.size())
    throw EStringListError::IndexOutOfRange(index);
  return refs[static_cast<std::size_t>(index)];
}

const std::string& SectionTable::Text() const {
  static const std::string kNone;
  return Text_ ? *Text_ : kNone;
}

void SectionTable::Clear() {
  Sections_.clear();
  // Drops only the table's own hold on the text; a list copied out earlier still shares it.
  Text_.reset();
}

CatalogSection& SectionTable::AddSection() {
  return Sections_.emplace_back();
}

void SectionTable::SetText(std::shared_ptr<const std::string> text) {
  Text_ = std::move(text);
}

}  // namespace quillmar
