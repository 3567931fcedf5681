#include "import/color_depth.h"

#include <array>
#include <cstdlib>

namespace quillmar {
namespace {

std::array<std::uint8_t, 256> MakeNarrowTable() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    int best = 0;
    for (int v = 1; v < 32; ++v) {
      if (std::abs(WidenChannel(v) - c) < std::abs(WidenChannel(best) - c)) best = v;
    }
    table[c] = static_cast<std::uint8_t>(best);
  }
  return table;
}

}  // namespace

int NarrowChannel(std::uint8_t c) {
  static const std::array<std::uint8_t, 256> kTable = MakeNarrowTable();
  return kTable[c];
}

}  // namespace quillmar
