#include "catalog/byte_string_list.h"

namespace quillmar {

void TByteStringList::push_back(std::string_view item) {
  if (!Store_) Store_ = std::make_shared<std::string>();
  AddRange(Store_->size(), item.size());
  Store_->append(item);
}

}  // namespace quillmar
