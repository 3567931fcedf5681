#include "cli/output_block.h"

#include <charconv>
#include <cstring>

namespace quillmar::cli {

TOutputBlock::TOutputBlock(std::ostream& out, std::size_t size)
    : Out_(out), Size_(size), Store_(new char[size]) {}

void TOutputBlock::Append(std::string_view bytes) {
  if (bytes.size() > Size_) {
    Flush();
    Out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
  Used_ += bytes.size();
}

void TOutputBlock::AppendNumber(long long value) {
  constexpr std::size_t kMostDigits = 20;  // and a sign
  char* const room = Room(kMostDigits);
  Took(std::to_chars(room, room + kMostDigits, value).ptr);
}

void TOutputBlock::Flush() {
  Out_.write(Store_.get(), static_cast<std::streamsize>(Used_));
  Used_ = 0;
}

}  // namespace quillmar::cli
