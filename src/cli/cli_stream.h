// TCliStream: one of the command line's two output streams. A test gives it a stream of its own; the program
// gives it a file descriptor, whose stream is made when a command first prints through it, so that a
// command that writes its output in blocks alone (list) runs without any stream: the standard library sets
// up its locale for the first stream made, which costs more than a short listing.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string_view>

namespace quillmar::cli {

class TCliStream {
 public:
  // Writes into stream (not owned).
  TCliStream(std::ostream& stream);  // NOLINT: a test's stream stands for one
  // Writes to the descriptor fd (not owned), through a buffer, which after each output is written out when
  // unitBuffered (failures and progress) and when it is full or flushed otherwise.
  TCliStream(int fd, bool unitBuffered);
  ~TCliStream();  // writes out what is left
  TCliStream(const TCliStream&) = delete;
  TCliStream& operator=(const TCliStream&) = delete;

  // The stream, made when first asked for.
  std::ostream& Stream() { return Stream_ != nullptr ? *Stream_ : Made(); }
  operator std::ostream&() { return Stream(); }  // NOLINT: passed on where a stream is asked for
  template <class T>
  std::ostream& operator<<(const T& value) {
    return Stream() << value;
  }

  // Writes bytes in order with all else written: straight to the descriptor while no stream was made. A
  // failure is kept for Flush.
  void Write(std::string_view bytes);
  // Writes out what is held; false when anything written was lost (a full disk, a closed pipe).
  bool Flush();

 private:
  class TFdBuffer;
  std::ostream& Made();

  std::ostream* Stream_ = nullptr;
  int Fd_ = -1;
  bool UnitBuffered_ = false;
  bool Lost_ = false;  // a write straight to the descriptor failed
  std::unique_ptr<TFdBuffer> Buffer_;
  std::unique_ptr<std::ostream> Made_;
};

}  // namespace quillmar::cli
