/*
 * Multi-byte numbers are put together from single bytes, so neither the host's byte order nor
 * alignment matters. The 16-bit reads check their range with Need, and the wider ones are built
 * from two narrower reads and so rely on their checks. ReadMediumBytes gathers bytes from a medium
 * that may hand them over in pieces, and ReadDescriptorText bounds the size before it reads
 * through it.
 */
#include "disc/descriptor_bytes.h"

namespace quillmar {

namespace {

constexpr std::int64_t kMaxDescriptorTextBytes = 1 << 20;

}  // namespace

void TDescriptorBytes::Need(std::size_t at, std::size_t count) const {
  // Subtracting at from the size, once at is known to lie within it, avoids a sum that a huge
  // count could wrap; at equal to the size passes only with count 0.
  if (at > Bytes_.size() || count > Bytes_.size() - at) Damaged();
}

void TDescriptorBytes::Damaged() const {
  throw EImageUnreadable(Damaged_);
}

std::uint8_t TDescriptorBytes::U8(std::size_t at) const {
  Need(at, 1);
  return Bytes_[at];
}

std::uint16_t TDescriptorBytes::Le16(std::size_t at) const {
  Need(at, 2);
  return static_cast<std::uint16_t>(Bytes_[at] | Bytes_[at + 1] << 8);
}

std::uint32_t TDescriptorBytes::Le32(std::size_t at) const {
  return Le16(at) | std::uint32_t{Le16(at + 2)} << 16;
}

std::uint64_t TDescriptorBytes::Le64(std::size_t at) const {
  return Le32(at) | std::uint64_t{Le32(at + 4)} << 32;
}

std::uint16_t TDescriptorBytes::Be16(std::size_t at) const {
  Need(at, 2);
  return static_cast<std::uint16_t>(Bytes_[at] << 8 | Bytes_[at + 1]);
}

std::uint32_t TDescriptorBytes::Be32(std::size_t at) const {
  return std::uint32_t{Be16(at)} << 16 | Be16(at + 2);
}

std::uint64_t TDescriptorBytes::Be64(std::size_t at) const {
  return std::uint64_t{Be32(at)} << 32 | Be32(at + 4);
}

std::string_view TDescriptorBytes::Text(std::size_t at, std::size_t count) const {
  Need(at, count);
  return std::string_view(reinterpret_cast<const char*>(Bytes_.data() + at), count);
}

std::string HexNumber(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // The body runs once even for 0, which gives "0x00" after the padding.
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return "0x" + digits;
}

std::vector<std::uint8_t> ReadMediumBytes(TImageMedium& medium, std::int64_t position, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    const std::size_t got =
        medium.ReadAt(position + static_cast<std::int64_t>(filled), bytes.data() + filled, count - filled);
    // A read of no bytes ends the loop, and the resize below then drops the unfilled zeros.
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

std::string ReadDescriptorText(TImageMedium& medium, const std::string& what) {
  const std::int64_t size = medium.Size();
  if (size > kMaxDescriptorTextBytes) throw EImageUnreadable(what + " is larger than 1 MiB");
  const std::vector<std::uint8_t> bytes = ReadMediumBytes(medium, 0, static_cast<std::size_t>(size));
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace quillmar
