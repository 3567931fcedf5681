#include "cli/editable_pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "cli/worker_threads.h"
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
                                     const std::string& outDir, std::size_t jobs)
    : Archive_(archive),
      Dir_(outDir.empty() || outDir.back() == '/' ? outDir + kFolder : outDir + "/" + kFolder) {
  const std::set<std::int64_t> offsetSet = CatalogRecordOffsets(table);
  const std::vector<std::int64_t> offsets(offsetSet.begin(), offsetSet.end());
  // Read and shaped by the workers a batch at a time, so that the records held at once stay few; their uses
  // are added in order. Kept while they are few, so that most catalogues are read once.
  constexpr std::size_t kBatch = 128;
  constexpr std::size_t kKeptBytes = std::size_t{64} << 20;
  std::size_t kept = 0;
  std::vector<TRecordBytes> records(std::min(kBatch, offsets.size()));
  std::vector<std::vector<TByteRange>> shaping(records.size());
  std::vector<std::exception_ptr> failures(records.size());
  for (std::size_t first = 0; first < offsets.size(); first += kBatch) {
    const std::size_t count = std::min(kBatch, offsets.size() - first);
    std::atomic<std::size_t> next{0};
    // A worker for every 16 records at most: a few records are read sooner than threads are started.
    RunOnWorkers(std::max<std::size_t>(1, std::min(jobs, count / 16)), [&] {
      // Each worker reads through a stream of its own, opened at its first record; a failure, of the open
      // too, belongs to the record that met it.
      std::optional<TArchiveStream> stream;
      std::optional<TArchiveRead> read;
      for (std::size_t i = next++; i < count; i = next++) {
        try {
          if (!read) {
            stream.emplace(archive.Location(),
                           archive.Access({ArchiveSharing::SharedRead, /*ReadAhead=*/true}));
            read.emplace(ReaderOf(*stream));
          }
          records[i] = ReadRecordBytes(offsets[first + i], *read);
          shaping[i] = ShapingRanges(records[i]);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (failures[i]) std::rethrow_exception(failures[i]);
      const std::int64_t offset = offsets[first + i];
      for (const TByteRange& range : shaping[i])
        Uses_.AddRange({offset + range.Begin, offset + range.End}, offset);
      kept += records[i].Bytes.size();
      if (kept <= kKeptBytes) Kept_.emplace(offset, std::move(records[i]));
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

std::vector<TCellFaultAt> TEditablePictures::CellsOf(const std::string& refCp932) {
  const TEntryRecords entry = RecordsOfRef(refCp932);
  std::vector<TRecordBytes> records = {Record(entry.First)};
  if (entry.Second) records.push_back(Record(*entry.Second));
  std::vector<TCellFaultAt> cells =
      EntryCellFaults(records, entry.Second && *entry.Second == entry.First, Uses_);
  unsigned seen = 0;
  for (const TCellFaultAt& cell : cells) seen |= 1u << static_cast<unsigned>(cell.Fault);
  Seen_ |= seen;
  return cells;
}

TReplacementFile TEditablePictures::FileFor(const std::string& fileName) const {
  const std::string name = fileName.substr(0, fileName.rfind('.')) + ".png";
  return TReplacementFile(Fd_.Get(), name, Dir_ + "/" + name);
}

void TEditablePictures::Write(const std::string& refCp932, const TBitmap15& picture,
                              const std::string& fileName) {
  const std::vector<TCellFaultAt> cells = CellsOf(refCp932);
  TBitmap15 marked = picture;
  MarkRefusingCells(marked, cells);
  TReplacementFile file = FileFor(fileName);
  WritePngFile(marked, file);
}

void TEditablePictures::Write(const std::string& refCp932, const TBitmap15& picture,
                              const std::string& fileName, const std::vector<std::uint8_t>& png,
                              TPngRows& rows) {
  const std::vector<TCellFaultAt> cells = CellsOf(refCp932);
  std::vector<TPixelRect> changes;
  for (const TCellFaultAt& cell : cells) {
    if (cell.Fault == TCellFault::None) continue;
    const int left = kTileSize * cell.Column;
    const int top = kTileSize * cell.Row;
    changes.push_back({left, top, left + kTileSize, top + kTileSize});
  }
  TReplacementFile file = FileFor(fileName);
  if (changes.empty()) {
    // Nothing marked: the marked picture is the picture.
    file.Write(png.data(), png.size());
  } else {
    // Marked in a bitmap that each thread keeps, so that its memory is not taken and given back for every
    // entry, and that holds only what the PNG reads of it: the marked cells and the pixel on either side of
    // each of their rows.
    thread_local TBitmap15 marked;
    marked.SetSizeForOverwrite(picture.Width(), picture.Height());
    if (!rows.Holds(picture.Width(), picture.Height())) {
      // A picture whose rows the PNG did not keep is encoded whole.
      std::memcpy(marked.Bits(), picture.Bits(), picture.BitsSize());
    } else {
      for (const TPixelRect& change : changes) {
        const int left = std::max(change.Left - 1, 0);
        const int right = std::min(change.Right + 1, picture.Width());
        if (left >= right) continue;
        for (int r = std::max(change.Top, 0); r < std::min(change.Bottom, picture.Height()); ++r)
          std::memcpy(marked.Row(r) + left, picture.Row(r) + left, sizeof(Color15) * (right - left));
      }
    }
    MarkRefusingCells(marked, cells);
    const std::vector<std::uint8_t> bytes = PngFileBytesChanged(marked, changes, rows);
    file.Write(bytes.data(), bytes.size());
  }
  file.Commit();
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
