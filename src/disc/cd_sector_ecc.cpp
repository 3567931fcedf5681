#include "disc/cd_sector_ecc.h"

#include <array>
#include <cstddef>

namespace quillmar {

namespace {

// Multiplication by the generator and division by (generator + 1) in GF(2^8) with the field polynomial
// x^8 + x^4 + x^3 + x^2 + 1, as tables.
struct TGaloisTables {
  std::array<std::uint8_t, 256> Times2{};
  std::array<std::uint8_t, 256> Over3{};
  TGaloisTables() {
    for (int i = 0; i < 256; ++i) {
      const int doubled = (i << 1) ^ ((i & 0x80) != 0 ? 0x11D : 0);
      Times2[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(doubled);
      Over3[static_cast<std::size_t>(i ^ doubled)] = static_cast<std::uint8_t>(i);
    }
  }
};

const TGaloisTables& Tables() {
  static const TGaloisTables tables;
  return tables;
}

// One family of parity vectors over the bytes from offset 12: vectors of length minorCount, vector v
// starting at (v / 2) * majorStep + v % 2 and stepping by minorStep (wrapping inside the covered bytes);
// the two parity bytes of vector v go to parity[v] and parity[v + majorCount].
void ComputeParity(const std::uint8_t* source, int majorCount, int minorCount, int majorStep, int minorStep,
                   std::uint8_t* parity) {
  const TGaloisTables& tables = Tables();
  const int covered = majorCount * minorCount;
  for (int major = 0; major < majorCount; ++major) {
    int index = (major >> 1) * majorStep + (major & 1);
    std::uint8_t weighted = 0;
    std::uint8_t sum = 0;
    for (int minor = 0; minor < minorCount; ++minor) {
      const std::uint8_t value = source[index];
      index += minorStep;
      if (index >= covered) index -= covered;
      weighted = tables.Times2[weighted ^ value];
      sum ^= value;
    }
    const std::uint8_t first = tables.Over3[tables.Times2[weighted] ^ sum];
    parity[major] = first;
    parity[major + majorCount] = static_cast<std::uint8_t>(first ^ sum);
  }
}

}  // namespace

void GenerateSectorEcc(std::uint8_t* sector) {
  // P covers the header, data and EDC (86 columns of 24 bytes); Q covers those and P (52 diagonals of 43).
  ComputeParity(sector + 12, 86, 24, 2, 86, sector + 0x81C);
  ComputeParity(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
}

}  // namespace quillmar
