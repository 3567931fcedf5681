// TOutputBlock: output gathered in a store of fixed size and written in one piece when it is full, for
// commands that print many short lines. Bytes are put straight into the store: nothing is zero-filled or
// grown on the way.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "cli/cli_stream.h"

namespace quillmar::cli {

class TOutputBlock {
 public:
  // Gathers for out, in blocks of size bytes.
  TOutputBlock(TCliStream& out, std::size_t size);
  TOutputBlock(const TOutputBlock&) = delete;
  TOutputBlock& operator=(const TOutputBlock&) = delete;

  std::size_t Size() const { return Size_; }
  // Room for n more bytes (n no more than Size()), after writing out what is gathered when they don't fit.
  char* Room(std::size_t n) {
    if (Size_ - Used_ < n) Flush();
    return Store_.get() + Used_;
  }
  // Takes the bytes put into the room up to end.
  void Took(const char* end) { Used_ = static_cast<std::size_t>(end - Store_.get()); }

  // Adds bytes of any length; what does not fit a block is written straight on.
  void Append(std::string_view bytes);
  void Append(char byte) {
    *Room(1) = byte;
    ++Used_;
  }
  void AppendNumber(long long value);

  // Writes out what is gathered.
  void Flush();

 private:
  TCliStream& Out_;
  std::size_t Size_;
  std::unique_ptr<char[]> Store_;
  std::size_t Used_ = 0;
};

}  // namespace quillmar::cli
