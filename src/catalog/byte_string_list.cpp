/*
 * Fills the list and keeps Next_ and End_, raw pointers to the room in the last block, in step
 * with Blocks_: whatever changes the blocks must end in FindRoom.
 */
#include "catalog/byte_string_list.h"

#include <utility>

namespace quillmar {

void TByteStringList::push_back(std::string_view item) {
  if (!Store_) Store_ = std::make_shared<std::string>();
  AddRange(Store_->size(), item.size());
  Store_->append(item);
}

TByteStringList::TByteStringList(const TByteStringList& other)
    : Store_(other.Store_), Blocks_(other.Blocks_), Size_(other.Size_) {
  // The copied blocks are new memory, so other's pointers can't be reused; the bytes stay shared.
  FindRoom();
}

TByteStringList::TByteStringList(TByteStringList&& other) noexcept
    : Store_(std::move(other.Store_)),
      Blocks_(std::move(other.Blocks_)),
      Size_(std::exchange(other.Size_, 0)) {
  FindRoom();
  other.Blocks_.clear();
  other.FindRoom();
}

TByteStringList& TByteStringList::operator=(TByteStringList other) noexcept {
  Store_.swap(other.Store_);
  Blocks_.swap(other.Blocks_);
  std::swap(Size_, other.Size_);
  FindRoom();
  return *this;
}

void TByteStringList::Grow() {
  if (Size_ < kBlockRanges) {
    if (Blocks_.empty()) Blocks_.emplace_back();
    // Room goes 1, 2, 4 and so on up to 4096.
    Blocks_[0].resize(std::min(kBlockRanges, std::max<std::size_t>(1, 2 * Size_)));
  } else {
    Blocks_.emplace_back(kBlockRanges);
  }
  FindRoom();
}

void TByteStringList::FindRoom() {
  if (Blocks_.empty()) {
    Next_ = End_ = nullptr;
    return;
  }
  std::vector<TRange>& last = Blocks_.back();
  // With 5000 strings in two blocks, the next index is 5000 - 4096 = 904.
  Next_ = last.data() + (Size_ - (Blocks_.size() - 1) * kBlockRanges);
  End_ = last.data() + last.size();
}

}  // namespace quillmar
