/*
 * Builds a small ISO 9660 disc image in memory from a list of files, all in one root directory,
 * and wraps such an image as a raw track with its cue sheet. MakeIsoImage first gives each file
 * its sectors while filling the directory, then sizes the image and copies everything in.
 * MakeRawMode2Track takes that image as its input, and MakeCueSheet describes the track's frames.
 */
#include "disc/image_writer.h"

#include <cdio/iso9660.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <stdexcept>

namespace quillmar {

namespace {

constexpr std::size_t kSector = 2048;
// Sectors 0 to 15 are the system area; then the primary descriptor, the set's terminator, the two path
// tables and the root directory; the files follow.
constexpr std::uint32_t kPvdSector = 16;
constexpr std::uint32_t kTerminatorSector = 17;
// The L table holds its numbers little-endian, the M table big-endian.
constexpr std::uint32_t kPathTableLSector = 18;
constexpr std::uint32_t kPathTableMSector = 19;
constexpr std::uint32_t kRootSector = 20;
constexpr std::uint32_t kFirstFileSector = 21;

// Rounds up: 2048 bytes take 1 sector, 2049 take 2, and an empty file takes none.
std::uint32_t SectorsFor(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + kSector - 1) / kSector);
}

}  // namespace

std::string MakeIsoImage(const std::vector<TImageFile>& files, const std::string& volumeId) {
  // A fixed time keeps the image the same from run to run.
  const std::time_t made = 1767225600;  // 2026-01-01 00:00 UTC
  std::vector<TImageFile> sorted = files;
  // ISO 9660 wants directory records in name order; extents below follows this order too.
  std::sort(sorted.begin(), sorted.end(),
            [](const TImageFile& a, const TImageFile& b) { return a.Name < b.Name; });

  std::array<std::uint8_t, kSector> root{};
  // The root is its own parent, so both extents are kRootSector.
  iso9660_dir_init_new(root.data(), kRootSector, kSector, kRootSector, kSector, &made);
  std::uint32_t next = kFirstFileSector;
  // The records "." and ".." have one-byte names and take room before any file does.
  std::size_t used = 2 * iso9660_dir_calc_record_size(1, 0);
  std::vector<std::uint32_t> extents;
  for (const TImageFile& file : sorted) {
    const std::string name = file.Name + ";1";
    used += iso9660_dir_calc_record_size(static_cast<unsigned>(name.size()), 0);
    // Checked before the record is added, since root holds just one sector.
    if (used > kSector) throw std::invalid_argument("too many files for one directory sector");
    iso9660_dir_add_entry_su(root.data(), name.c_str(), next, static_cast<std::uint32_t>(file.Bytes.size()),
                             0, nullptr, 0, &made);
    extents.push_back(next);
    next += SectorsFor(file.Bytes.size());
  }

  std::array<std::uint8_t, kSector> pathL{};
  std::array<std::uint8_t, kSector> pathM{};
  iso9660_pathtable_init(pathL.data());
  iso9660_pathtable_init(pathM.data());
  iso9660_pathtable_l_add_entry(pathL.data(), "", kRootSector, 1);
  iso9660_pathtable_m_add_entry(pathM.data(), "", kRootSector, 1);

  // next is now the total sector count; the zero fill supplies the system area and the padding
  // after each file.
  std::string image(std::size_t{next} * kSector, '\0');
  const auto put = [&image](std::uint32_t sector, const void* bytes, std::size_t count) {
    image.replace(std::size_t{sector} * kSector, count, static_cast<const char*>(bytes), count);
  };
  std::array<std::uint8_t, kSector> descriptor{};
  // Needs the finished root and path table: it takes the root's record and the table's size from
  // them.
  iso9660_set_pvd(descriptor.data(), volumeId.c_str(), "QUILLMAR", "", "", next, root.data(),
                  kPathTableLSector, kPathTableMSector, iso9660_pathtable_get_size(pathL.data()), &made);
  put(kPvdSector, descriptor.data(), kSector);
  descriptor.fill(0);
  iso9660_set_evd(descriptor.data());
  put(kTerminatorSector, descriptor.data(), kSector);
  put(kPathTableLSector, pathL.data(), kSector);
  put(kPathTableMSector, pathM.data(), kSector);
  put(kRootSector, root.data(), kSector);
  for (std::size_t i = 0; i < sorted.size(); ++i)
    put(extents[i], sorted[i].Bytes.data(), sorted[i].Bytes.size());
  return image;
}

std::string MakeRawMode2Track(const std::string& isoImage) {
  constexpr std::size_t kFrame = 2352;
  // Two decimal digits in one byte, for v below 100: 59 becomes 0x59.
  const auto bcd = [](std::size_t v) { return static_cast<char>((v / 10) << 4 | v % 10); };
  std::string track;
  track.reserve(isoImage.size() / kSector * kFrame);
  for (std::size_t at = 0, sector = 0; at < isoImage.size(); at += kSector, ++sector) {
    // The address counts the two seconds of lead-in before the first sector, 75 frames a second.
    const std::size_t address = sector + 150;
    // The explicit length keeps the zero byte, which would otherwise end the literal at once.
    track += std::string("\x00", 1) + std::string(10, '\xFF') + std::string("\x00", 1);
    // Sector 16 has address 166, stored as 00 02 16, then mode 2.
    track += {bcd(address / 75 / 60), bcd(address / 75 % 60), bcd(address % 75), '\x02'};
    // The sub-header, twice: file 0, channel 0, a data sector of Form 1.
    track += std::string("\x00\x00\x08\x00\x00\x00\x08\x00", 8);
    track += isoImage.substr(at, kSector);
    // 12 sync, 4 header, 8 sub-header and 2048 data bytes make 2072; the other 280 are zero.
    track.resize((sector + 1) * kFrame, '\0');
  }
  return track;
}

std::string MakeCueSheet(const std::string& binName) {
  // The frame size must match kFrame; the index counts from the file's start, without the 150
  // lead-in frames.
  return "FILE \"" + binName + "\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
}

}  // namespace quillmar
