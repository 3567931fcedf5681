/*
 * Holds the parts of the output block that handle whole texts, numbers and the write to the
 * stream.
 */
#include "cli/output_block.h"

#include <charconv>
#include <cstring>

namespace quillmar::cli {

TOutputBlock::TOutputBlock(TCliStream& out, std::size_t size)
    : Out_(out), Size_(size), Store_(new char[size]) {}

void TOutputBlock::Append(std::string_view bytes) {
  if (bytes.size() > Size_) {
    // What was gathered goes out first, or the long text would overtake it.
    Flush();
    Out_.Write(bytes);
    return;
  }
  std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
  Used_ += bytes.size();
}

void TOutputBlock::AppendNumber(long long value) {
  constexpr std::size_t kMostDigits = 20;  // and a sign
  // The lowest long long, a minus sign and 19 digits, just fits.
  char* const room = Room(kMostDigits);
  Took(std::to_chars(room, room + kMostDigits, value).ptr);
}

void TOutputBlock::Flush() {
  Out_.Write(std::string_view(Store_.get(), Used_));
  Used_ = 0;
}

}  // namespace quillmar::cli
