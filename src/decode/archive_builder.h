// Building an archive from encoded records, for sample discs and test fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmar {

struct TArchiveImage {
  std::vector<std::uint8_t> Bytes;    // the whole archive
  std::vector<std::int32_t> Offsets;  // where each record begins, in the order given
};

// Lays the records one after another behind leadBytes zero bytes and returns the archive with each
// record's offset. Records carry no length, so nothing separates them. Fails with std::invalid_argument
// when a record would begin beyond the largest offset a catalogue can name (2147483647).
TArchiveImage BuildArchive(const std::vector<std::vector<std::uint8_t>>& records, std::size_t leadBytes = 0);

}  // namespace quillmar
