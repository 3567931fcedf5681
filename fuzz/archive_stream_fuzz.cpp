// The archive stream on its own: random seeks and reads of up to 128 KiB, made at once on a stream that
// reads ahead and on one that reads straight from the file, over a medium that may be damaged somewhere, cut
// reads short and interrupt them. Both streams must deliver exactly the file's bytes and fail exactly the
// reads that meet the damage, and go on from the same place after a failure.
//
// Input: bytes 0-2 the file's size (little-endian, folded to at most 320 KiB); byte 3 the medium: bit 0 a
// damaged stretch, bit 1 a read that meets it first delivers the bytes before it (else it fails whole),
// bit 2 every read delivers at most 127 plus the number in bytes 9-10, bits 4-5 every 2nd, 3rd or 7th read
// is interrupted; bytes 4-6 where the damage begins (folded into the file), bytes 7-8 its length.
// Then operations of 4 bytes: byte 0 bit 0 clear: read as many bytes as bytes 1-3 say, folded to at most
// 4 KiB, or with bit 1 set to at most 128 KiB; bit 0 set: seek to bytes 1-3 folded to the file and the
// 128 KiB behind it, or with bit 1 set as well to 64 KiB times bytes 1-3, far beyond it. The operations end
// once 256 KiB have been asked for or the medium has been read 256 times, so that no input takes long.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/failures.h"
#include "platform/read_stream.h"
#include "platform/sys_io.h"

namespace quillmar::fuzz {
namespace {

constexpr std::size_t kHeaderBytes = 11;
constexpr std::int64_t kMostFileBytes = 320 * 1024;
constexpr std::int64_t kMostReadBytes = 128 * 1024;
constexpr std::int64_t kMostSmallReadBytes = 4 * 1024;
constexpr std::int64_t kMostBytesAskedFor = 256 * 1024;
constexpr int kMostMediumReads = 256;
constexpr const char* kArchiveText = "q:\\ALL.DAT";

// The file's byte at a position: no two blocks alike, so that bytes from the wrong place show.
std::uint8_t FileByte(std::int64_t position) {
  const auto p = static_cast<std::uint64_t>(position);
  return static_cast<std::uint8_t>((p * 2654435761u) >> 13 ^ p >> 9);
}

const std::vector<std::uint8_t>& AllFileBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> all(kMostFileBytes);
    for (std::int64_t i = 0; i < kMostFileBytes; ++i) all[i] = FileByte(i);
    return all;
  }();
  return bytes;
}

// The medium under the streams.
struct TMedium {
  std::int64_t Size = 0;
  std::int64_t DamageBegin = 0, DamageEnd = 0;  // empty when there is no damage
  bool PartialBeforeDamage = false;
  std::size_t MostPerRead = 0;  // 0: no limit
  int InterruptEvery = 0;       // 0: never
  int Calls = 0;

  bool Damaged(std::int64_t begin, std::int64_t end) const {
    return begin < end && begin < DamageEnd && DamageBegin < end;
  }
};

TMedium gMedium;

ssize_t MediumRead(int fd, void* buffer, std::size_t count) {
  TMedium& m = gMedium;
  ++m.Calls;
  if (m.InterruptEvery > 0 && m.Calls % m.InterruptEvery == 0) {
    errno = EINTR;
    return -1;
  }
  if (m.MostPerRead > 0) count = std::min(count, m.MostPerRead);
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  Check(at >= 0, "can't tell where the stream's descriptor stands");
  if (m.Damaged(at, std::min<std::int64_t>(at + static_cast<std::int64_t>(count), m.Size))) {
    if (!m.PartialBeforeDamage || at >= m.DamageBegin) {
      errno = EIO;
      return -1;
    }
    count = static_cast<std::size_t>(m.DamageBegin - at);
  }
  return ::read(fd, buffer, count);
}

// Where a stream that failed a read at position stands afterwards: the reads before the damage delivered
// what they asked for.
std::int64_t PositionAfterFailure(std::int64_t position) {
  const TMedium& m = gMedium;
  if (position >= m.DamageBegin) return position;
  if (m.PartialBeforeDamage) return m.DamageBegin;
  if (m.MostPerRead == 0) return position;
  const auto step = static_cast<std::int64_t>(m.MostPerRead);
  return position + (m.DamageBegin - position) / step * step;
}

// Makes the scratch file the first size bytes of the pattern and returns its path. The file keeps its bytes
// from one input to the next, so only a longer file is written, and only its new part.
const std::string& SizeTheFile(std::int64_t size) {
  static const std::string path = ScratchFolder() + "/ALL.DAT";
  static std::int64_t written = -1;
  if (written < 0) {
    WriteWholeFile(path, AllFileBytes().data(), 0);
    written = 0;
  }
  if (size == written) return path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  Check(fd >= 0, "can't open the scratch file");
  if (size < written) {
    Check(::ftruncate(fd, size) == 0, "can't shorten the scratch file");
  } else {
    const auto tail = static_cast<std::size_t>(size - written);
    Check(::pwrite(fd, AllFileBytes().data() + written, tail, written) == static_cast<ssize_t>(tail),
          "can't lengthen the scratch file");
  }
  ::close(fd);
  written = size;
  return path;
}

std::uint32_t Word24(const std::uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | static_cast<std::uint32_t>(bytes[2]) << 16;
}

QUILLMAR_FUZZ_NO_COVERAGE bool SameAsFile(const std::uint8_t* got, std::size_t size, std::int64_t position) {
  return size == 0 || std::memcmp(got, AllFileBytes().data() + position, size) == 0;
}

// One read on a stream, checked against the file; false when it failed as the damage calls for. Sets got
// to the number of bytes delivered.
bool CheckedRead(TReadStream& stream, std::int64_t position, std::size_t count, bool mustFail,
                 std::size_t& got) {
  static std::uint8_t buffer[kMostReadBytes];
  try {
    got = stream.Read(buffer, count);
  } catch (const EInOutError& failure) {
    Check(mustFail, "a read failed that met no damage");
    Check(failure.ErrorCode() == 5 && std::string(failure.what()) == "I/O ｴﾗｰ (5)", "wrong read failure");
    return false;
  }
  Check(!mustFail, "a read that met the damage succeeded");
  const std::int64_t available = std::clamp<std::int64_t>(gMedium.Size - position, 0, count);
  Check(got == static_cast<std::size_t>(available),
        "a read delivered another number of bytes than the file has");
  Check(SameAsFile(buffer, got, position), "a read delivered other bytes than the file's");
  return true;
}

void Put24(std::string& bytes, std::uint32_t value) {
  for (int i = 0; i < 3; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

constexpr int kDamage = 1, kPartial = 2, kShortReads = 4, kInterrupt2 = 0x10, kInterrupt7 = 0x30;

std::string Header(std::uint32_t size, int medium = 0, std::uint32_t damageAt = 0, int damageLength = 0,
                   int mostPerRead = 0) {
  std::string in;
  Put24(in, size);
  in.push_back(static_cast<char>(medium));
  Put24(in, damageAt);
  in.push_back(static_cast<char>(damageLength));
  in.push_back(static_cast<char>(damageLength >> 8));
  in.push_back(static_cast<char>(mostPerRead));
  in.push_back(static_cast<char>(mostPerRead >> 8));
  return in;
}

std::string Read(std::uint32_t count) {
  std::string op(1, count > kMostSmallReadBytes ? '\2' : '\0');
  Put24(op, count);
  return op;
}

std::string Seek(std::uint32_t position, bool far = false) {
  std::string op(1, far ? '\3' : '\1');
  Put24(op, position);
  return op;
}

// A record read as the decoder reads one: header bytes one by one, the palettes, rows of 128 bytes, the map.
std::string RecordReads(std::uint32_t offset, int rows, std::uint32_t mapBytes) {
  std::string ops = Seek(offset + 4) + Read(1) + Seek(offset + 6) + Read(1) + Seek(offset + 8) + Read(1) +
                    Read(1) + Seek(offset + 16 + 128 * 200) + Read(32 * 200) + Seek(offset + 16);
  for (int r = 0; r < rows; ++r) ops += Read(128);
  return ops + Seek(offset + 40000) + Read(mapBytes);
}

}  // namespace

std::vector<std::string> SeedInputs() {
  return {
      Header(200000) + RecordReads(63000, 40, 600),
      Header(200000) + RecordReads(70000, 40, 130050),  // a map too large to read ahead
      Header(300000) + Read(100000) + Read(131072) + Seek(5) + Read(20000),
      Header(150000) + Seek(140000) + Read(30000) + Seek(149990) + Read(5) + Read(5) + Read(5) +
          Seek(1000, true) + Read(10),
      Header(200000, kDamage, 90000, 300) + RecordReads(60000, 60, 200) + Read(100),
      Header(200000, kDamage | kPartial, 90000, 300) + Seek(89000) + Read(2000) + Read(100) + Seek(91000) +
          Read(128) + Seek(80000) + Read(9000) + Read(128),
      Header(200000, kDamage | kShortReads, 65536, 1, 999) + Seek(100) + Read(70000) + Read(100) + Seek(0) +
          Read(65536),
      Header(100000, kInterrupt2 | kShortReads, 0, 0, 4000) + RecordReads(0, 100, 40000),
      Header(100000, kInterrupt7 | kDamage | kPartial, 99000, 5000) + Seek(98000) + Read(128) + Read(2000) +
          Read(128),
      Header(0) + Read(10) + Seek(10) + Read(40000),
  };
}

}  // namespace quillmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillmar;
  using namespace quillmar::fuzz;
  std::uint8_t header[kHeaderBytes] = {};
  const std::size_t headerSize = std::min(size, kHeaderBytes);
  if (headerSize > 0) std::memcpy(header, data, headerSize);

  TMedium medium;
  medium.Size = Word24(header) % (kMostFileBytes + 1);
  const int kind = header[3];
  if (kind & 1) {
    medium.DamageBegin = Word24(header + 4) % (medium.Size + 1);
    medium.DamageEnd = medium.DamageBegin + (header[7] | header[8] << 8) + 1;
  }
  medium.PartialBeforeDamage = kind & 2;
  if (kind & 4) medium.MostPerRead = static_cast<std::size_t>(header[9] | header[10] << 8) + 127;
  constexpr int kInterruptions[] = {0, 2, 3, 7};
  medium.InterruptEvery = kInterruptions[(kind >> 4) & 3];

  const std::string& path = SizeTheFile(medium.Size);
  gMedium = medium;

  TSysIo faulty = SysIo();
  faulty.Read = &MediumRead;
  TSysIoOverride io(faulty);
  TReadStream ahead(path, kArchiveText, {ArchiveSharing::SharedRead, true});
  TReadStream direct(path, kArchiveText, {ArchiveSharing::SharedRead, false});
  std::int64_t position = 0, askedFor = 0;
  for (std::size_t at = headerSize; at + 4 <= size; at += 4) {
    if (askedFor > kMostBytesAskedFor || gMedium.Calls > kMostMediumReads) break;
    const int op = data[at];
    const std::uint32_t value = Word24(data + at + 1);
    if (op & 1) {
      position = op & 2 ? std::int64_t{value} << 16
                        : static_cast<std::int64_t>(value % (gMedium.Size + kMostReadBytes + 1));
      ahead.Seek(position);
      direct.Seek(position);
      continue;
    }
    const auto count =
        static_cast<std::size_t>(value % ((op & 2 ? kMostReadBytes : kMostSmallReadBytes) + 1));
    askedFor += static_cast<std::int64_t>(count);
    const std::int64_t end = std::min(position + static_cast<std::int64_t>(count), gMedium.Size);
    const bool mustFail = gMedium.Damaged(position, end);
    std::size_t aheadGot = 0, directGot = 0;
    const bool aheadRead = CheckedRead(ahead, position, count, mustFail, aheadGot);
    const bool directRead = CheckedRead(direct, position, count, mustFail, directGot);
    Check(aheadRead == directRead, "reading ahead and reading directly disagree");
    position = directRead ? position + static_cast<std::int64_t>(directGot) : PositionAfterFailure(position);
  }
  return 0;
}
