// Disc image bytes: recognition, the descriptor, the root directory and the cue sheet, then the archive read
// from the image. Whatever the image holds, opening it fails with the open message or gives a stream whose
// reads stay within the bytes asked for, deliver the same bytes when repeated, and deliver nothing past the
// archive's end.
//
// Input: byte 0 bit 0 chooses a cue sheet: then the bytes up to the first zero byte are the sheet and the
// rest is the track file "track.bin" that the seeds' sheets name; else the rest is the image itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disc/archive_location.h"
#include "disc/archive_stream.h"
#include "disc/disc_image.h"
#include "disc/image_writer.h"
#include "fuzz_support.h"
#include "platform/failures.h"

namespace quillmar::fuzz {
namespace {

constexpr std::size_t kReadBytes = 64 * 1024;

std::string Archive() {
  std::string bytes;
  for (std::uint32_t i = 0; i < 5000; ++i) PutU32(bytes, i * 2654435761u);
  return bytes;
}

// The bytes delivered from position, read twice: they must agree.
void CheckReadsRepeat(TArchiveStream& stream, std::int64_t position) {
  static std::vector<std::uint8_t> first(kReadBytes);
  static std::vector<std::uint8_t> second(kReadBytes);
  stream.Seek(position);
  const std::size_t got = stream.Read(first.data(), first.size());
  Check(got <= first.size(), "a read delivered more than asked");
  stream.Seek(position);
  const std::size_t again = stream.Read(second.data(), second.size());
  Check(got == again && std::memcmp(first.data(), second.data(), got) == 0, "a repeated read differs");
}

// The records of the image's root directory (sector 20 of MakeIsoImage's images), each at its start.
std::vector<std::size_t> RootRecords(const std::string& iso) {
  std::vector<std::size_t> records;
  for (std::size_t at = 20 * 2048; at < 21 * 2048 && iso[at] != 0; at += static_cast<std::uint8_t>(iso[at])) {
    records.push_back(at);
  }
  return records;
}

void PutBoth32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = bytes[at + 7 - i] = static_cast<char>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// ALL.DAT in two extents: the records of ALL.DAT and of ALL.DAU become two of one name, the first flagged.
std::string TwoExtentImage() {
  std::string iso = MakeIsoImage({{"ALL.DAT", Archive().substr(0, 4096)}, {"ALL.DAU", Archive().substr(4096)}}, "TWO");
  for (const std::size_t record : RootRecords(iso)) {
    if (iso.compare(record + 33, 9, "ALL.DAT;1") == 0) iso[record + 25] = '\x80';
    if (iso.compare(record + 33, 9, "ALL.DAU;1") == 0) iso[record + 33 + 6] = 'T';
  }
  return iso;
}

// The volume of a later session: every address counted from a disc start 30,000 sectors before the image.
std::string LaterSessionImage(const std::string& iso) {
  constexpr std::uint32_t kBase = 30000;
  std::string shifted = iso;
  PutBoth32(shifted, 16 * 2048 + 156 + 2, GetLe32(iso, 16 * 2048 + 156 + 2) + kBase);
  for (const std::size_t record : RootRecords(iso)) PutBoth32(shifted, record + 2, GetLe32(iso, record + 2) + kBase);
  return shifted;
}

}  // namespace

std::vector<std::string> SeedInputs() {
  const std::string iso = MakeIsoImage({{"ALL.DAT", Archive()}, {"README.TXT", "a seed"}}, "SEED");
  const std::string raw = MakeRawMode2Track(iso);
  const std::string sheet = MakeCueSheet("track.bin");
  return {
      std::string("\x00", 1) + iso,
      std::string("\x00", 1) + TwoExtentImage(),
      std::string("\x00", 1) + LaterSessionImage(iso),
      std::string("\x00", 1) + raw,
      std::string("\x00", 1) + raw.substr(0, raw.size() / 2),  // cut short inside the archive
      std::string("\x01", 1) + sheet + std::string("\x00", 1) + raw,
      std::string("\x01", 1) + "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2048\n  TRACK 02 AUDIO\n" +
          std::string("\x00", 1) + iso,
  };
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  if (size < 1) return 0;
  const std::string image = ScratchFolder() + "/image";
  const std::string track = ScratchFolder() + "/track.bin";
  const std::uint8_t* rest = data + 1;
  const std::size_t restSize = size - 1;
  if (data[0] & 1) {
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(rest, 0, restSize));
    const std::size_t sheetSize = zero ? static_cast<std::size_t>(zero - rest) : restSize;
    WriteWholeFile(image, rest, sheetSize);
    WriteWholeFile(track, zero ? zero + 1 : rest, zero ? restSize - sheetSize - 1 : 0);
  } else {
    WriteWholeFile(image, rest, restSize);
  }

  (void)ImageVolumeId(image);
  const ArchiveLocation location = LocateArchiveAt(image);
  if (location.Form != ArchiveForm::Image) return 0;
  try {
    TArchiveStream stream(location, {ArchiveSharing::SharedRead});
    CheckReadsRepeat(stream, 0);
    CheckReadsRepeat(stream, 2047);
    // ISO 9660 sizes are 32-bit: nothing lies past 4 GiB.
    stream.Seek(std::int64_t{1} << 32);
    std::uint8_t byte;
    Check(stream.Read(&byte, 1) == 0, "a read past the archive's end delivered bytes");
  } catch (const EFileOpenError& failure) {
    // The open message, and at most one line of reason after it.
    const std::string opening = "ﾌｧｲﾙ " + location.Text + " は開けません";
    const std::string& reason = failure.Reason();
    Check(failure.what() == (reason.empty() ? opening : opening + "\n" + reason), "another open message");
    Check(reason.find('\n') == std::string::npos, "a reason of several lines");
  }
  return 0;
}
