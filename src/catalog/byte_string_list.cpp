#include "catalog/byte_string_list.h"

namespace quillmar {

// Out of line on purpose: where the caller's bound on the length is known (a name of at most 100 bytes),
// the compiler inlines the copy as a string move instruction that is slow for short strings.
void TByteStringList::push_back(std::string_view item) {
  Bytes_.append(item);
  Ends_.push_back(Bytes_.size());
}

}  // namespace quillmar
