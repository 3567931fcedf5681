// The bytes of a container's descriptor as its readers take them: read whole from a medium within a bound,
// and numbers of either byte order read at a position checked against the bytes' end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disc/image_medium.h"

namespace quillmar {

// A descriptor's bytes; each read is checked against their end and fails with EImageUnreadable(damaged)
// past it, so that a reader never takes a number from beyond what the file holds.
class TDescriptorBytes {
 public:
  TDescriptorBytes(std::vector<std::uint8_t> bytes, std::string damaged)
      : Bytes_(std::move(bytes)), Damaged_(std::move(damaged)) {}

  std::size_t Size() const { return Bytes_.size(); }
  const std::uint8_t* Data() const { return Bytes_.data(); }
  std::uint8_t U8(std::size_t at) const;
  std::uint16_t Le16(std::size_t at) const;
  std::uint32_t Le32(std::size_t at) const;
  std::uint64_t Le64(std::size_t at) const;
  std::uint16_t Be16(std::size_t at) const;
  std::uint32_t Be32(std::size_t at) const;
  std::uint64_t Be64(std::size_t at) const;
  // The count bytes at at.
  std::string_view Text(std::size_t at, std::size_t count) const;
  // Fails with EImageUnreadable(damaged) unless count bytes lie at at.
  void Need(std::size_t at, std::size_t count) const;
  [[noreturn]] void Damaged() const;

 private:
  std::vector<std::uint8_t> Bytes_;
  std::string Damaged_;
};

// The number as a descriptor's reason gives it, in hexadecimal of at least two digits: "0xAB".
std::string HexNumber(std::uint32_t value);

// count bytes of the medium at position, fewer only at its end.
std::vector<std::uint8_t> ReadMediumBytes(TImageMedium& medium, std::int64_t position, std::size_t count);

// The medium's whole text; EImageUnreadable("<what> is larger than 1 MiB") when it is larger, as no
// program writes such a descriptor.
std::string ReadDescriptorText(TImageMedium& medium, const std::string& what);

}  // namespace quillmar
