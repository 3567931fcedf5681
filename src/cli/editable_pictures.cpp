#include "cli/editable_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disc/archive_stream.h"
#include "export/png_writer.h"
#include "export/replacement_file.h"
#include "export/temporary_files.h"
#include "import/cell_faults.h"
#include "import/editable_picture.h"
#include "import/import_run.h"
#include "platform/failures.h"
#include "platform/sys_io.h"

namespace quillmar::cli {
namespace {

TArchiveRead ReaderOf(TArchiveStream& stream) {
  return [&stream](std::int64_t position, std::size_t count, std::uint8_t* out) {
    stream.Seek(position);
    std::size_t done = 0;
    while (done < count) {
      const std::size_t got = stream.Read(out + done, count - done);
      if (got == 0) break;
      done += got;
    }
    return done;
  };
}

constexpr TCellFault kKinds[] = {TCellFault::EmptyCell,         TCellFault::NoTileData,
                                 TCellFault::NoPalette,         TCellFault::BlackStrip,
                                 TCellFault::PaletteIsTileData, TCellFault::ReadByOtherRecord,
                                 TCellFault::BothHalves};

}  // namespace

TEditablePictures::TEditablePictures(const TArchiveHold& archive, const SectionTable& table, int outFd,
                                     const std::string& outDir)
    : Archive_(archive),
      Dir_(outDir.empty() || outDir.back() == '/' ? outDir + kFolder : outDir + "/" + kFolder) {
  {
    TArchiveStream stream(archive.Location(),
                          archive.Access({ArchiveSharing::SharedRead, /*ReadAhead=*/true}));
    const TArchiveRead read = ReaderOf(stream);
    // Kept while they are few, so that most catalogues are read once.
    constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
    std::size_t kept = 0;
    for (const std::int64_t offset : CatalogRecordOffsets(table)) {
      TRecordBytes record = ReadRecordBytes(offset, read);
      Uses_.Add(record);
      kept += record.Bytes.size();
      if (kept <= kKeptBytes) Kept_.emplace(offset, std::move(record));
    }
  }
  // The uses sort themselves at the first question: asked here, before the workers share them.
  Uses_.Readers({0, 0});
  if (SysIo().MkdirAt(outFd, kFolder, 0777) != 0 && errno != EEXIST) throw EFileCreateError(Dir_);
  Fd_.Reset(OpenFile(outFd, kFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!Fd_.Valid()) throw EFileCreateError(Dir_);
  RemoveStaleTemporaries(Fd_.Get());
  TReplacementFile marker(Fd_.Get(), kEditableMarkerName, Dir_ + "/" + kEditableMarkerName);
  marker.Write(kEditableMarkerText, std::char_traits<char>::length(kEditableMarkerText));
  marker.Commit();
}

TEditablePictures::~TEditablePictures() = default;

void TEditablePictures::Write(const std::string& refCp932, const TBitmap15& picture,
                              const std::string& fileName) {
  const TEntryRecords entry = RecordsOfRef(refCp932);
  std::vector<TRecordBytes> records = {Record(entry.First)};
  if (entry.Second) records.push_back(Record(*entry.Second));
  const std::vector<TCellFaultAt> cells =
      EntryCellFaults(records, entry.Second && *entry.Second == entry.First, Uses_);
  unsigned seen = 0;
  for (const TCellFaultAt& cell : cells) seen |= 1u << static_cast<unsigned>(cell.Fault);
  Seen_ |= seen;
  TBitmap15 marked = picture;
  MarkRefusingCells(marked, cells);
  const std::string name = fileName.substr(0, fileName.rfind('.')) + ".png";
  TReplacementFile file(Fd_.Get(), name, Dir_ + "/" + name);
  WritePngFile(marked, file);
}

TRecordBytes TEditablePictures::Record(std::int64_t offset) const {
  const auto kept = Kept_.find(offset);
  if (kept != Kept_.end()) return kept->second;
  TArchiveStream stream(Archive_.Location(),
                        Archive_.Access({ArchiveSharing::SharedRead, /*ReadAhead=*/true}));
  return ReadRecordBytes(offset, ReaderOf(stream));
}

void TEditablePictures::PrintLegend(std::ostream& out) const {
  const unsigned seen = Seen_;
  for (const TCellFault kind : kKinds) {
    if (seen & (1u << static_cast<unsigned>(kind))) out << kFolder << "/: " << MarkLegend(kind) << '\n';
  }
}

}  // namespace quillmar::cli
