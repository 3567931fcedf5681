/*
 * Builds the refusal for one cell and returns it; the caller must throw it.
 */
#include "import/import_refusal.h"

namespace quillmar {

EImportRefusal EImportRefusal::AtCell(int column, int row, const std::string& reason) {
  return EImportRefusal("cell (" + std::to_string(column) + ", " + std::to_string(row) + ") " + reason);
}

}  // namespace quillmar
