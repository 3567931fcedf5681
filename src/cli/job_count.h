// How many entries an export works on at once: no more than the processors it may run on, and no more than
// the memory available holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmar::cli {

struct TMachine {
  int Processors = 1;                // those the process may run on
  std::uint64_t AvailableBytes = 0;  // memory that can be had without pushing others out; 0 when unknown
};

// The processors of this process's affinity mask and the memory available (the system's, or the control
// group's limit where that is lower). Never fails: what can't be read is left at its default.
TMachine ThisMachine();

// The most memory one job holds: for the largest pair, its left half and the whole picture while it is
// widened (33 + 67 MB), its sheet and map store, and the PNG encoder's buffers.
inline constexpr std::uint64_t kBytesPerJob = std::uint64_t{128} << 20;

struct TJobChoice {
  int Jobs = 1;
  std::string Note;  // when the asked count was lowered: why, as one line without the program's prefix
};

// The asked count (none: one job per processor) lowered to the processors and to the memory of machine.
TJobChoice ChooseJobCount(std::optional<int> asked, const TMachine& machine);

}  // namespace quillmar::cli
