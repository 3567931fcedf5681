/*
 * Narrows 8-bit channels to 5 bits through a 256-entry table built at compile time, so each lookup
 * is one indexed read.
 */
#include "import/color_depth.h"

#include <array>

namespace quillmar {
namespace {

constexpr std::array<std::uint8_t, 256> MakeNarrowTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    int best = 0;
    const auto distance = [c](int v) {
      return WidenChannel(v) > c ? WidenChannel(v) - c : c - WidenChannel(v);
    };
    for (int v = 1; v < 32; ++v) {
      // Strictly less keeps the lower level on a tie, as v rises.
      if (distance(v) < distance(best)) best = v;
    }
    table[c] = static_cast<std::uint8_t>(best);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kNarrowTable = MakeNarrowTable();

}  // namespace

int NarrowChannel(std::uint8_t c) {
  return kNarrowTable[c];
}

}  // namespace quillmar
