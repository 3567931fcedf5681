// The error-correction codes of a raw CD data sector (2352 bytes: sync, header, data, EDC and the P and Q
// parity of its Reed-Solomon product code), as a ripping tool leaves out and a reader makes again.
#pragma once

#include <cstdint>

namespace quillmar {

// Writes the 172 P and 104 Q parity bytes of the raw sector (at 0x81C and 0x8C8) from its bytes 12 to
// 0x81B as they are (header, data, EDC and the zero bytes of a Mode 1 sector).
void GenerateSectorEcc(std::uint8_t* sector);

}  // namespace quillmar
