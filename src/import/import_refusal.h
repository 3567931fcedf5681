// EImportRefusal: a picture that can't go back into its record, and why.
#pragma once

#include <string>

#include "platform/failures.h"

namespace quillmar {

// A picture refused for import; what() names the cell or the sizes and the reason, without the entry,
// which the caller puts in front.
class EImportRefusal : public EFailure {
 public:
  using EFailure::EFailure;
  // "cell (column, row) " followed by reason.
  static EImportRefusal AtCell(int column, int row, const std::string& reason);
};

}  // namespace quillmar
