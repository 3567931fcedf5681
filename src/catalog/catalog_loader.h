// The load of the catalogue file.
#pragma once

#include <functional>
#include <string>

#include "catalog/section_table.h"

namespace quillmar {

// The name of the catalogue, opened by this bare name in the current directory.
inline constexpr const char* kCatalogFileName = "Quillmar.dat";

// Empties table, then opens fileName and reads it line by line: every section header hands its caption
// (bytes, code page 932) to appendCaption and starts a new section; every entry line adds an entry to the
// current section. Fails with EInOutError when the file can't be opened or read; what was loaded before the
// failure stays in table, and the captions handed on stay handed on.
void LoadCatalog(const std::string& fileName, SectionTable& table,
                 const std::function<void(const std::string& caption)>& appendCaption);

}  // namespace quillmar
