// TByteStringList: a list of byte strings that are ranges of one store of bytes. The catalogue's lists
// share one store, the catalogue's own text, so that a load of many entries copies no name at all. A string
// costs 16 bytes beyond its text: the ranges are kept in blocks of 4096 that are never moved, so a long
// list neither holds room for twice its strings nor copies them while it grows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

class TByteStringList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return (*List_)[Index_]; }
    const_iterator& operator++() {
      ++Index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++Index_;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    friend class TByteStringList;
    const_iterator(const TByteStringList* list, std::size_t index) : List_(list), Index_(index) {}
    const TByteStringList* List_ = nullptr;
    std::size_t Index_ = 0;
  };

  TByteStringList() = default;
  TByteStringList(std::initializer_list<std::string_view> items) {
    for (std::string_view item : items) push_back(item);
  }
  // An empty list over a store that others may share; AddRange adds strings that stand in it.
  explicit TByteStringList(std::shared_ptr<std::string> store) : Store_(std::move(store)) {}
  TByteStringList(const TByteStringList& other);
  TByteStringList(TByteStringList&& other) noexcept;
  TByteStringList& operator=(TByteStringList other) noexcept;

  std::size_t size() const { return Size_; }
  bool empty() const { return Size_ == 0; }
  // The string at index; the view holds until a string is added to the store.
  std::string_view operator[](std::size_t index) const {
    const TRange& range = Blocks_[index / kBlockRanges][index % kBlockRanges];
    return std::string_view(*Store_).substr(range.Begin, range.Length);
  }
  // As operator[]; fails with std::out_of_range for an index past the end.
  std::string_view at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("TByteStringList::at");
    return (*this)[index];
  }
  // Adds a copy of item at the end of the store.
  void push_back(std::string_view item);
  // Adds the string of length bytes that stands at begin in the store.
  void AddRange(std::size_t begin, std::size_t length) {
    if (Next_ == End_) Grow();
    *Next_++ = {begin, length};
    ++Size_;
  }

  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  friend bool operator==(const TByteStringList& a, const TByteStringList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const TByteStringList& list, const std::vector<std::string>& items) {
    return list.size() == items.size() && std::equal(list.begin(), list.end(), items.begin());
  }

 private:
  struct TRange {
    std::size_t Begin;
    std::size_t Length;
  };
  static constexpr std::size_t kBlockRanges = 4096;
  // Makes room for one more string.
  void Grow();
  // Points Next_ and End_ at the room left in the last block.
  void FindRoom();

  std::shared_ptr<std::string> Store_;
  // Block k holds strings k x 4096 on; every block is as long as its room. The first grows as a vector
  // does, so a short list stays small; the others are made whole.
  std::vector<std::vector<TRange>> Blocks_;
  std::size_t Size_ = 0;
  TRange* Next_ = nullptr;
  TRange* End_ = nullptr;
};

}  // namespace quillmar
