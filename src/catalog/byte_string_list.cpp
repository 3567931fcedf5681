#include "catalog/byte_string_list.h"

namespace quillmar {

void TByteStringList::push_back(std::string_view item) {
  if (!Store_) Store_ = std::make_shared<std::string>();
  AddRange(Store_->size(), item.size());
  Store_->append(item);
}

void TByteStringList::AddRange(std::size_t begin, std::size_t length) {
  if (Size_ == Blocks_.size() * kBlockRanges) {
    Blocks_.emplace_back();
    if (Blocks_.size() > 1) Blocks_.back().reserve(kBlockRanges);
  }
  Blocks_.back().push_back({begin, length});
  ++Size_;
}

}  // namespace quillmar
