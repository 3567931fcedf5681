/*
 * Serves a string of bytes held in memory as an image medium, for code that reads through
 * TImageMedium.
 */
#include <algorithm>
#include <cstring>

#include "disc/image_container.h"

namespace quillmar {

namespace {

class TMemoryMedium final : public TImageMedium {
 public:
  explicit TMemoryMedium(std::string bytes) : Bytes_(std::move(bytes)) {}

  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes_.size()); }

  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) override {
    // Must come before the subtraction below, which is unsigned and would wrap for a position past
    // the end.
    if (position < 0 || position >= Size()) return 0;
    const std::size_t from = static_cast<std::size_t>(position);
    // A read across the end is cut short: 4 bytes asked at 8 of 10 give 2.
    const std::size_t part = std::min(count, Bytes_.size() - from);
    std::memcpy(buffer, Bytes_.data() + from, part);
    return part;
  }

 private:
  std::string Bytes_;
};

}  // namespace

std::unique_ptr<TImageMedium> MakeMemoryMedium(std::string bytes) {
  return std::make_unique<TMemoryMedium>(std::move(bytes));
}

}  // namespace quillmar
