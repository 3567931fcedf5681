/*
 * A first pass over the records fixes and checks each offset and sums the size, so the second can
 * copy the bytes into a buffer reserved once.
 */
#include "decode/archive_builder.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace quillmar {

TArchiveImage BuildArchive(const std::vector<std::vector<std::uint8_t>>& records, std::size_t leadBytes) {
  TArchiveImage archive;
  std::size_t size = leadBytes;
  for (const auto& record : records) {
    // Only a record's start is held to the limit; the last record may run past it.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      throw std::invalid_argument("a record would begin at " + std::to_string(size) +
                                  ", beyond the largest record offset 2147483647");
    }
    archive.Offsets.push_back(static_cast<std::int32_t>(size));
    size += record.size();
  }
  archive.Bytes.reserve(size);
  archive.Bytes.assign(leadBytes, 0);
  for (const auto& record : records) archive.Bytes.insert(archive.Bytes.end(), record.begin(), record.end());
  return archive;
}

}  // namespace quillmar
