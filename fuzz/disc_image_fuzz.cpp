// Disc image bytes through the whole pipeline: recognition, the containers (Nero footers and chunks, Alcohol,
// CloneCD and cdrdao descriptors, cue sheets, a CHD's header, map and hunks, gzip and xz streams), the
// choice of the data track, the ISO 9660 descriptor and root directory, then the archive read from the
// image. Whatever the image holds, opening it fails with the open message (and at most one line of reason)
// or gives a stream whose reads stay within the bytes asked for, deliver the same bytes when repeated, and
// deliver nothing past the archive's end.
//
// Input: byte 0 modulo 3 chooses the files: 0, the rest is the image itself; 1, the bytes up to the first
// zero byte are the image (a cue sheet) and the rest is the track file "track.bin" that the seeds name; 2, a
// 32-bit length n, then n bytes of the image (a descriptor) and the rest is the track file, also found as
// "image.mdf" and "image.img", the files that Alcohol and CloneCD descriptors do not name.
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/disc/container_writers.h"

#include "disc/archive_location.h"
#include "disc/archive_stream.h"
#include "disc/chd_writer.h"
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

// The bytes compressed as a gzip file (zlib's gzip wrapper) or an xz file.
std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Xz(const std::string& bytes) {
  std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
  std::size_t used = 0;
  lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                          bytes.size(), reinterpret_cast<std::uint8_t*>(out.data()), &used, out.size());
  out.resize(used);
  return out;
}

// A CHD (version 5) of one raw Mode 1 track of the image's sectors, its hunks stored as they are and its map
// plain, as the format describes: the header, the map of hunk positions, the track's metadata, the hunks.
std::string Chd(const std::string& iso) {
  using testing::Be;
  constexpr std::uint32_t kFrame = 2448;
  constexpr std::uint32_t kHunk = 8 * kFrame;
  const std::uint64_t frames = (iso.size() / 2048 + 3) / 4 * 4;  // tracks are padded to 4 frames
  std::string data = testing::MakeFrames(iso, testing::Frame::Mode1, 0, /*subchannel=*/true);
  data.resize(frames * kFrame, '\0');
  const std::uint32_t hunks = static_cast<std::uint32_t>((data.size() + kHunk - 1) / kHunk);
  data.resize(std::size_t{hunks} * kHunk, '\0');
  const std::string track = "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:" + std::to_string(iso.size() / 2048) +
                            " PREGAP:0 PGTYPE:MODE1 PGSUB:RW POSTGAP:0" + std::string(1, '\0');
  const std::uint64_t mapAt = 124;
  const std::uint64_t metaAt = mapAt + std::uint64_t{hunks} * 4;
  const std::string meta = "CHT2" + std::string(1, '\x01') + Be(track.size(), 3) + Be(0, 8) + track;
  const std::uint64_t firstHunk = (metaAt + meta.size() + kHunk - 1) / kHunk;
  std::string chd = "MComprHD" + Be(124, 4) + Be(5, 4) + std::string(16, '\0') + Be(data.size(), 8) +
                    Be(mapAt, 8) + Be(metaAt, 8) + Be(kHunk, 4) + Be(kFrame, 4) + std::string(60, '\0');
  for (std::uint32_t h = 0; h < hunks; ++h) chd += Be(firstHunk + h, 4);
  chd += meta;
  chd.resize(firstHunk * kHunk, '\0');
  return chd + data;
}

// Replaces the content of a scratch file without emptying it first: a file emptied and written again is
// flushed on closing by ext4, which took most of an input's time.
void WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  Check(fd >= 0, "can't write a scratch file");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    Check(written > 0, "can't write a scratch file");
    done += static_cast<std::size_t>(written);
  }
  Check(::ftruncate(fd, static_cast<off_t>(size)) == 0, "can't write a scratch file");
  ::close(fd);
}

// Input of the third kind: a descriptor and the track file it names.
std::string WithTrackFile(const std::string& descriptor, const std::string& track) {
  std::string input("\x02", 1);
  PutU32(input, static_cast<std::uint32_t>(descriptor.size()));
  return input + descriptor + track;
}

}  // namespace

std::vector<std::string> SeedInputs() {
  const std::string iso = MakeIsoImage({{"ALL.DAT", Archive()}, {"README.TXT", "a seed"}}, "SEED");
  const std::string raw = MakeRawMode2Track(iso);
  const std::string sheet = MakeCueSheet("track.bin");
  const std::int64_t sectors = static_cast<std::int64_t>(iso.size() / 2048);
  return {
      std::string("\x00", 1) + iso,
      std::string("\x00", 1) + TwoExtentImage(),
      std::string("\x00", 1) + LaterSessionImage(iso),
      std::string("\x00", 1) + raw,
      std::string("\x00", 1) + raw.substr(0, raw.size() - 5 * 2352),  // cut short inside the archive
      std::string("\x01", 1) + sheet + std::string("\x00", 1) + raw,
      std::string("\x01", 1) +
          "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
          "    INDEX 01 00:20:00\n" +
          std::string("\x00", 1) + iso,
      // CD-Extra: audio first, the volume in the second session.
      std::string("\x01", 1) +
          "REM SESSION 01\nFILE \"track.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
          "REM SESSION 02\n  TRACK 02 MODE2/2352\n    INDEX 01 00:02:00\n" +
          std::string("\x00", 1) + std::string(150 * 2352, '\x11') + raw,
      std::string("\x00", 1) + testing::MakeNrg({{raw, 0x06, 2352, 150}}, true, true),
      std::string("\x00", 1) + testing::MakeNrg({{iso, 0x00, 2048, 0}}, false, false),
      WithTrackFile(testing::MakeMds({{0xAA, 2048, 0, 0, sectors, 1}}), iso),
      WithTrackFile(testing::MakeCcd({{1, 0, 1}}, {sectors}), testing::MakeFrames(iso, testing::Frame::Mode1)),
      WithTrackFile("CD_ROM\nTRACK MODE1\nDATAFILE \"track.bin\"\n", iso),
      std::string("\x00", 1) + testing::MakeFrames(iso, testing::Frame::Mode1, 0, /*subchannel=*/true),
      std::string("\x00", 1) + Chd(iso),
      // Hunks coded with cdzl under a Huffman-coded map.
      std::string("\x00", 1) + MakeChdImage(testing::MakeFrames(iso + std::string(2048 * ((4 - iso.size() / 2048 % 4) % 4), '\0'),
                                                                  testing::Frame::Mode1, 0, /*subchannel=*/true),
                                               "MODE1_RAW"),
      std::string("\x00", 1) + Gzip(iso),
      std::string("\x00", 1) + Xz(raw),
  };
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  if (size < 1) return 0;
  const std::string image = ScratchFolder() + "/image";
  const std::string track = ScratchFolder() + "/track.bin";
  static const bool linked = [&] {
    // The track files that descriptors find beside themselves by their own name.
    for (const char* sibling : {"/image.mdf", "/image.img"}) {
      if (::symlink(track.c_str(), (ScratchFolder() + sibling).c_str()) != 0) return false;
    }
    return true;
  }();
  Check(linked, "can't link the track file");
  const std::uint8_t* rest = data + 1;
  const std::size_t restSize = size - 1;
  switch (data[0] % 3) {
    case 0:
      WriteScratch(image, rest, restSize);
      WriteScratch(track, rest, 0);
      break;
    case 1: {
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(rest, 0, restSize));
      const std::size_t sheetSize = zero ? static_cast<std::size_t>(zero - rest) : restSize;
      WriteScratch(image, rest, sheetSize);
      WriteScratch(track, zero ? zero + 1 : rest, zero ? restSize - sheetSize - 1 : 0);
      break;
    }
    default: {
      if (restSize < 4) return 0;
      const std::size_t length = std::min<std::size_t>(
          restSize - 4, std::size_t{rest[0]} | std::size_t{rest[1]} << 8 | std::size_t{rest[2]} << 16 |
                            std::size_t{rest[3]} << 24);
      WriteScratch(image, rest + 4, length);
      WriteScratch(track, rest + 4 + length, restSize - 4 - length);
    }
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
    // The open message, and at most one line of reason beside it.
    const std::string opening = "ﾌｧｲﾙ " + location.Text + " は開けません";
    Check(failure.what() == opening, "another open message");
    Check(failure.Reason().find('\n') == std::string::npos, "a reason of several lines");
  }
  return 0;
}
