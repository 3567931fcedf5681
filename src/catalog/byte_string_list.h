// TByteStringList: a list of byte strings kept end to end in one store, so that a catalogue of many
// entries costs a few allocations rather than one per name.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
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

  std::size_t size() const { return Ends_.size(); }
  bool empty() const { return Ends_.empty(); }
  // The string at index; the view holds until the list changes.
  std::string_view operator[](std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : Ends_[index - 1];
    return std::string_view(Bytes_).substr(begin, Ends_[index] - begin);
  }
  // As operator[]; fails with std::out_of_range for an index past the end.
  std::string_view at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("TByteStringList::at");
    return (*this)[index];
  }
  void push_back(std::string_view item);
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  friend bool operator==(const TByteStringList& a, const TByteStringList& b) {
    return a.Ends_ == b.Ends_ && a.Bytes_ == b.Bytes_;
  }
  friend bool operator==(const TByteStringList& list, const std::vector<std::string>& items) {
    if (list.size() != items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (list[i] != items[i]) return false;
    }
    return true;
  }

 private:
  std::string Bytes_;               // every string, end to end
  std::vector<std::size_t> Ends_;  // where each string ends in Bytes_
};

}  // namespace quillmar
