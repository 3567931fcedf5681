// CHD images written in code, for tests and fuzzing seeds where chdman is not at hand: the frames of one CD
// track in hunks coded with cdzl, stored as they are when no smaller, or copied from an earlier equal hunk,
// under a Huffman-coded map.
#pragma once

#include <cstdint>
#include <string>

namespace quillmar {

// A CHD (version 5) of frames (2448 bytes each: 2352 of sector, 96 of subchannel; a whole number of them) as
// one track of trackType ("MODE1_RAW", "MODE1", "AUDIO", ...), in hunks of 8 frames. Fails with
// std::invalid_argument when frames is no whole number of frames.
std::string MakeChdImage(const std::string& frames, const std::string& trackType);

// Bits written from the most significant end of each byte, as a CHD's map holds them.
class TChdBitWriter {
 public:
  void Write(std::uint64_t value, int bits) {
    for (int bit = bits - 1; bit >= 0; --bit) {
      Current_ = static_cast<std::uint8_t>(Current_ << 1 | ((value >> bit) & 1));
      if (++Held_ == 8) {
        Bytes_ += static_cast<char>(Current_);
        Held_ = 0;
        Current_ = 0;
      }
    }
  }
  // The bytes written, the last filled with zero bits.
  std::string Finish() {
    if (Held_ != 0) Write(0, 8 - Held_);
    return Bytes_;
  }

 private:
  std::string Bytes_;
  std::uint8_t Current_ = 0;
  int Held_ = 0;
};

}  // namespace quillmar
