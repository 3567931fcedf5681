#include "import/archive_journal.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/file_io.h"
#include "platform/sys_io.h"

namespace quillmar {
namespace {

constexpr char kMagic[8] = {'Q', 'M', 'J', 'O', 'U', 'R', 'N', '2'};
// Magic, the journal's whole length, the archive's size, the number of ranges.
constexpr std::uint64_t kHeaderBytes = 32;
constexpr std::uint64_t kRangeHeadBytes = 16;  // position, length
constexpr std::uint64_t kChecksumBytes = 8;
constexpr char kJournalSuffix[] = ".import-journal";
constexpr char kMarkName[] = "user.quillmar.import-journal";
// Journals are read and checked in pieces of this size, whatever length they claim.
constexpr std::size_t kPieceBytes = 1 << 20;

struct TChecksum {
  std::uint64_t Hash = 1469598103934665603ull;  // FNV-1a
  void Add(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Hash = (Hash ^ bytes[i]) * 1099511628211ull;
  }
};

void PutNumber(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t NumberAt(const std::uint8_t* bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

// Writes all count bytes at position. Fails with EInOutError.
void WriteAt(int fd, const std::uint8_t* bytes, std::size_t count, std::int64_t position) {
  const TIoResult written = WriteAllAt(fd, bytes, count, position);
  if (written.Error != 0) throw EInOutError::FromErrno(written.Error);
}

// Reads count bytes at position; fewer only at the end of the file. Fails with EInOutError.
std::size_t ReadAt(int fd, std::uint64_t position, std::size_t count, std::uint8_t* out) {
  const TIoResult got = ReadAllAt(fd, out, count, static_cast<std::int64_t>(position));
  if (got.Error != 0) throw EInOutError::FromErrno(got.Error);
  return got.Done;
}

void Flush(int fd) {
  if (SysIo().Fsync(fd) != 0) throw EInOutError::FromErrno(errno);
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return SysIo().FstatAt(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The journal's text for messages: beside the name given unless that name is a link.
std::string JournalText(const std::string& archivePath, const std::string& archiveRealPath) {
  return (IsSymbolicLink(archivePath) ? archiveRealPath : archivePath) + kJournalSuffix;
}

// Why a journal is refused; the message names the journal, the archive and where the journal is kept.
class TRefusal {
 public:
  TRefusal(const TJournalPlace& place, const std::string& archiveText)
      : Place_(place), Archive_(archiveText) {}

  // Renames the journal aside, to a name that no file has, and fails with the reason.
  [[noreturn]] void Refuse(const std::string& reason) const {
    std::string kept = Place_.Name();
    for (int n = 1; n <= 100; ++n) {
      const std::string aside = Place_.Name() + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
      struct stat info;
      if (SysIo().FstatAt(Place_.FolderFd(), aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (errno == ENOENT &&
          SysIo().RenameAt(Place_.FolderFd(), Place_.Name().c_str(), Place_.FolderFd(), aside.c_str()) == 0) {
        kept = aside;
      }
      break;
    }
    const std::string& text = Place_.Text();
    const bool named =
        text.size() >= Place_.Name().size() &&
        text.compare(text.size() - Place_.Name().size(), std::string::npos, Place_.Name()) == 0;
    const std::string keptText = named ? text.substr(0, text.size() - Place_.Name().size()) + kept
                                       : Place_.RealPath() + kept.substr(Place_.Name().size());
    throw EJournalRefused("the import journal " + Place_.Text() + " " + reason + ", so " + Archive_ +
                          " may hold a half-done import; import stopped and kept the journal as " + keptText);
  }

  // Fails with the reason and leaves the journal where it lies: a journal that can't be opened or read
  // now may be whole, and the next import, once it can read it, must still undo the half-done one.
  [[noreturn]] void Stop(const std::string& reason) const {
    throw EJournalRefused("the import journal " + Place_.Text() + " " + reason + ", so " + Archive_ +
                          " may hold a half-done import; import stopped and left the journal where it is, "
                          "to be undone once it can be read");
  }

 private:
  const TJournalPlace& Place_;
  const std::string& Archive_;
};

}  // namespace

TJournalPlace::TJournalPlace(int archiveFd, const std::string& archivePath, const std::string& archiveText) {
  const std::string real = RealPathOf(archivePath);
  struct stat opened;
  struct stat named;
  // The name must still lead to the file that is open: the journal belongs to that file.
  if (real.empty() || SysIo().Fstat(archiveFd, &opened) != 0 ||
      SysIo().FstatAt(AT_FDCWD, real.c_str(), &named, 0) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino) {
    throw EFileOpenError(archiveText);
  }
  const std::filesystem::path realPath(real);
  FolderFd_.Reset(OpenFile(realPath.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!FolderFd_.Valid()) throw EFileOpenError(archiveText);
  Name_ = realPath.filename().string() + kJournalSuffix;
  RealPath_ = real + kJournalSuffix;
  Text_ = JournalText(archivePath, real);
}

std::optional<TJournalPlace> TJournalPlace::AtPath(const std::string& journalPath) {
  const std::filesystem::path path(journalPath);
  const std::string name = path.filename().string();
  const std::size_t suffix = sizeof kJournalSuffix - 1;
  if (!path.is_absolute() || name.size() <= suffix ||
      name.compare(name.size() - suffix, suffix, kJournalSuffix) != 0)
    return std::nullopt;
  TJournalPlace place;
  place.FolderFd_.Reset(OpenFile(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!place.FolderFd_.Valid()) return std::nullopt;
  place.Name_ = name;
  place.RealPath_ = journalPath;
  place.Text_ = journalPath;
  return place;
}

bool TJournalPlace::Exists() const {
  struct stat info;
  return SysIo().FstatAt(FolderFd_.Get(), Name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void WriteJournal(const TJournalPlace& place, std::int64_t archiveSize,
                  const std::vector<TByteChange>& changes) {
  std::vector<std::uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
  std::uint64_t total = kHeaderBytes + kChecksumBytes;
  for (const TByteChange& change : changes) total += kRangeHeadBytes + 2 * change.Old.size();
  PutNumber(bytes, total);
  PutNumber(bytes, static_cast<std::uint64_t>(archiveSize));
  PutNumber(bytes, changes.size());
  bytes.reserve(total);
  for (const TByteChange& change : changes) {
    PutNumber(bytes, static_cast<std::uint64_t>(change.Position));
    PutNumber(bytes, change.Old.size());
    bytes.insert(bytes.end(), change.Old.begin(), change.Old.end());
    bytes.insert(bytes.end(), change.New.begin(), change.New.end());
  }
  TChecksum sum;
  sum.Add(bytes.data(), bytes.size());
  PutNumber(bytes, sum.Hash);

  const TFd fd(OpenFile(place.FolderFd(), place.Name().c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) throw EInOutError::FromErrno(errno);
  try {
    WriteAt(fd.Get(), bytes.data(), bytes.size(), 0);
    Flush(fd.Get());
    // A new entry in a folder lasts a crash only once the folder itself is flushed.
    Flush(place.FolderFd());
  } catch (const EInOutError&) {
    SysIo().UnlinkAt(place.FolderFd(), place.Name().c_str(), 0);
    throw;
  }
}

void WriteChanges(int archiveFd, const std::vector<TByteChange>& changes, bool writeOld) {
  for (const TByteChange& change : changes) {
    const std::vector<std::uint8_t>& bytes = writeOld ? change.Old : change.New;
    WriteAt(archiveFd, bytes.data(), bytes.size(), change.Position);
  }
  Flush(archiveFd);
}

void RemoveJournal(const TJournalPlace& place) {
  if (SysIo().UnlinkAt(place.FolderFd(), place.Name().c_str(), 0) != 0 && errno != ENOENT)
    throw EInOutError::FromErrno(errno);
  Flush(place.FolderFd());
}

void MarkJournal(int archiveFd, const TJournalPlace& place) {
  const std::string& path = place.RealPath();
  if (SysIo().FSetXattr(archiveFd, kMarkName, path.data(), path.size(), 0) != 0)
    throw EInOutError::FromErrno(errno);
  Flush(archiveFd);
}

std::optional<std::string> MarkedJournal(int archiveFd) {
  char value[PATH_MAX];
  const ssize_t got = SysIo().FGetXattr(archiveFd, kMarkName, value, sizeof value);
  if (got <= 0) return std::nullopt;  // no mark, or a file system without marks
  return std::string(value, static_cast<std::size_t>(got));
}

void ClearMark(int archiveFd) {
  SysIo().FRemoveXattr(archiveFd, kMarkName);  // a mark left behind names a journal that is gone
}

TRecovery RecoverInterruptedImport(int archiveFd, const TJournalPlace& place,
                                   const std::string& archiveText) {
  const TRefusal refusal(place, archiveText);
  // Never through a link, and a FIFO must not hang the open.
  const TFd fd(OpenFile(place.FolderFd(), place.Name().c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) {
    if (errno == ENOENT) return TRecovery::None;
    if (errno == ELOOP) refusal.Refuse("is not a regular file");
    refusal.Stop("could not be opened (" + std::string(EInOutError::FromErrno(errno).what()) + ")");
  }
  struct stat info;
  if (SysIo().Fstat(fd.Get(), &info) != 0) throw EInOutError::FromErrno(errno);
  if (!S_ISREG(info.st_mode)) refusal.Refuse("is not a regular file");
  struct stat archive;
  if (SysIo().Fstat(archiveFd, &archive) != 0) throw EInOutError::FromErrno(errno);
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  const std::uint64_t archiveSize = static_cast<std::uint64_t>(archive.st_size);

  const auto read = [&](std::uint64_t position, std::size_t count, std::uint8_t* out) {
    try {
      return ReadAt(fd.Get(), position, count, out);
    } catch (const EInOutError& failure) {
      refusal.Stop("could not be read (" + std::string(failure.what()) + ")");
    }
  };
  const auto removeCut = [&]() {
    RemoveJournal(place);
    return TRecovery::Discarded;
  };

  std::uint8_t header[kHeaderBytes] = {};
  const std::size_t headerGot = read(0, sizeof header, header);
  // Cut inside its header, the journal was being written: the archive was not touched yet.
  if (std::memcmp(header, kMagic, std::min<std::size_t>(headerGot, sizeof kMagic)) != 0)
    refusal.Refuse("is damaged (it does not begin as an import journal)");
  if (headerGot < sizeof header) return removeCut();
  const std::uint64_t total = NumberAt(header + 8);
  const std::uint64_t journalArchiveSize = NumberAt(header + 16);
  const std::uint64_t count = NumberAt(header + 24);
  if (size > total) refusal.Refuse("is larger than its header says");
  if (journalArchiveSize != archiveSize) {
    refusal.Refuse("belongs to an archive of " + std::to_string(journalArchiveSize) + " bytes, not to " +
                   archiveText + " (" + std::to_string(archiveSize) + " bytes)");
  }
  // Ranges lie apart inside the archive, one byte or more each: so much and no more can a journal hold.
  const std::uint64_t most =
      archiveSize > (UINT64_MAX - kHeaderBytes - kChecksumBytes) / (kRangeHeadBytes + 2)
          ? UINT64_MAX
          : kHeaderBytes + kChecksumBytes + (kRangeHeadBytes + 2) * archiveSize;
  if (count > archiveSize || total > most || total < kHeaderBytes + kChecksumBytes)
    refusal.Refuse("is damaged (its header does not fit " + archiveText + ")");
  const bool whole = size == total;

  if (whole) {
    TChecksum sum;
    std::vector<std::uint8_t> piece(kPieceBytes);
    for (std::uint64_t at = 0; at < total - kChecksumBytes;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), total - kChecksumBytes - at));
      if (read(at, want, piece.data()) != want) refusal.Refuse("is damaged (its checksum does not match)");
      sum.Add(piece.data(), want);
      at += want;
    }
    std::uint8_t stored[kChecksumBytes];
    if (read(total - kChecksumBytes, sizeof stored, stored) != sizeof stored || NumberAt(stored) != sum.Hash)
      refusal.Refuse("is damaged (its checksum does not match)");
  }

  // Every range: inside the archive, after the one before it; the archive holds its old bytes or its new
  // ones, byte for byte (a write cut short leaves some of each). A cut journal is dropped only while the
  // archive holds the old bytes of all it has.
  const std::uint64_t bodyEnd = total - kChecksumBytes;
  std::vector<std::uint8_t> oldPiece(kPieceBytes);
  std::vector<std::uint8_t> newPiece(kPieceBytes);
  std::vector<std::uint8_t> archivePiece(kPieceBytes);
  bool untouched = true;
  std::uint64_t at = kHeaderBytes;
  std::uint64_t lastEnd = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint8_t head[kRangeHeadBytes];
    if (at > bodyEnd || bodyEnd - at < kRangeHeadBytes)
      refusal.Refuse("is damaged (its ranges do not match its length)");
    if (read(at, sizeof head, head) != sizeof head) break;  // cut here
    const std::uint64_t position = NumberAt(head);
    const std::uint64_t length = NumberAt(head + 8);
    if (position > archiveSize || length > archiveSize - position)
      refusal.Refuse("names bytes past the end of " + archiveText);
    if (length == 0 || position < lastEnd) refusal.Refuse("is damaged (its ranges are out of order)");
    if ((bodyEnd - at - kRangeHeadBytes) / 2 < length)
      refusal.Refuse("is damaged (its ranges do not match its length)");
    lastEnd = position + length;
    const std::uint64_t oldAt = at + kRangeHeadBytes;
    for (std::uint64_t done = 0; done < length;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, length - done));
      const std::size_t oldGot = read(oldAt + done, want, oldPiece.data());
      if (whole) read(oldAt + length + done, want, newPiece.data());
      const std::size_t archiveGot = ReadAt(archiveFd, position + done, want, archivePiece.data());
      if (archiveGot != want) throw EInOutError::FromErrno(EIO);  // cut short by another program meanwhile
      for (std::size_t k = 0; k < oldGot; ++k) {
        const std::uint8_t now = archivePiece[k];
        if (now != oldPiece[k]) untouched = false;
        if (whole && now != oldPiece[k] && now != newPiece[k])
          refusal.Refuse("does not match " + archiveText + ", which has changed since that import");
      }
      if (oldGot < want) break;  // cut here
      done += want;
    }
    at = oldAt + 2 * length;
  }
  if (!whole) {
    if (untouched) return removeCut();
    refusal.Refuse("is cut short, and " + archiveText + " no longer holds the old bytes that it keeps");
  }
  if (at != bodyEnd) refusal.Refuse("is damaged (its ranges do not match its length)");

  // Trusted: the old bytes go back, range by range. A failure now leaves the journal where it is, for the
  // next import to put them back again.
  try {
    at = kHeaderBytes;
    for (std::uint64_t i = 0; i < count; ++i) {
      std::uint8_t head[kRangeHeadBytes];
      ReadAt(fd.Get(), at, sizeof head, head);
      const std::uint64_t position = NumberAt(head);
      const std::uint64_t length = NumberAt(head + 8);
      for (std::uint64_t done = 0; done < length;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, length - done));
        ReadAt(fd.Get(), at + kRangeHeadBytes + done, want, oldPiece.data());
        WriteAt(archiveFd, oldPiece.data(), want, static_cast<std::int64_t>(position + done));
        done += want;
      }
      at += kRangeHeadBytes + 2 * length;
    }
    Flush(archiveFd);
    RemoveJournal(place);
  } catch (const EInOutError& failure) {
    throw EFailure(archiveText + " could not be written (" + failure.what() +
                   ") while the interrupted import in " + place.Text() +
                   " was undone; the journal stays for the next import");
  }
  return TRecovery::Undone;
}

std::optional<std::string> LeftJournalOf(const std::string& archivePath) {
  const std::string real = RealPathOf(archivePath);
  if (real.empty()) return std::nullopt;
  struct stat info;
  if (SysIo().FstatAt(AT_FDCWD, (real + kJournalSuffix).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
    return JournalText(archivePath, real);
  char marked[PATH_MAX];
  const ssize_t got = SysIo().GetXattr(real.c_str(), kMarkName, marked, sizeof marked);
  if (got > 0) {
    const std::string path(marked, static_cast<std::size_t>(got));
    if (TJournalPlace::AtPath(path) &&
        SysIo().FstatAt(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
      return path;
  }
  return std::nullopt;
}

}  // namespace quillmar
