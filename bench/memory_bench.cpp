// Peak heap of the hostile-sized inputs, each against a bound stated here; a run over its bound fails.
//
//   pair of the largest record: a draw takes, beyond the heap live before it, at most its new picture, its
//     new sheet and the map: peak <= new picture + new sheet + 2 x cells + 64 KiB, for both draws of a pair
//     of records whose four header fields are 255 (the largest the header allows), drawn as the window draws
//     a pair into bitmaps that hold such a picture already. No second copy of a picture or a sheet.
//   the same pair drawn in one pass as the window draws it: peak <= the picture's growth + 2 x (sheet +
//     2 x cells + 64 KiB), into empty bitmaps and then into bitmaps that hold the pair (no growth).
//   catalogue of 100,000 lines: the loaded table holds at most the file's bytes + 160 bytes per entry (two
//     string objects in lists up to twice as long as they need, 128 bytes, and the allocator's rounding of
//     each string's store, up to 16 bytes each); the load's peak is at most that table + 32 bytes per entry
//     (the old array of a list while it grows) + 256 KiB (reading buffers): no copy of the file or of its
//     lines is held.
//   catalogue of 10 million empty lines: every line is an entry with an empty name and reference, so what
//     an entry itself costs shows undiluted: peak and kept heap <= the file's bytes + 64 bytes per entry +
//     256 KiB (reading buffers and the section's own objects).
//   catalogue of one line of 100 MB: the reader holds the line being read, grown by doubling, and nothing
//     else of that size: peak <= 3 x the line + 1 MiB.
//   export of pairs of the largest record with --jobs 200, as BMP and PNG: the jobs are lowered to the
//     processors and the memory available, so the program's peak resident size <= the jobs it runs x the
//     memory one job may hold + 64 MiB.
//
// Counters: PeakBytes, BoundBytes and PeakOverBound (must stay <= 1), and for the catalogue of 100,000 lines
// also RetainedBytes, RetainedBoundBytes and RetainedOverBound. The heap is counted by the replaced global
// operator new and delete of support/heap_counter.h.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "catalog/section_table.h"
#include "cli/job_count.h"
#include "decode/render_record.h"
#include "support/heap_counter.h"
#include "support/temp_dir.h"

namespace quillmar {
namespace {

using bench::LiveHeapBytes;
using bench::PeakHeapDuring;
using testing::TTempDir;

constexpr const char* kArchiveText = "q:\\ALL.DAT";
constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;

void Report(benchmark::State& state, double peak, double bound) {
  state.counters["PeakBytes"] = peak;
  state.counters["BoundBytes"] = bound;
  state.counters["PeakOverBound"] = peak / bound;
  if (peak > bound) state.SkipWithError("peak heap above its bound");
}

// The largest record: four header fields of 255, every map cell nonzero, and every byte that the header
// leads to present, with tile data, palettes and map of a pattern that is neither zero nor uniform.
std::string LargestArchive(const TTempDir& dir) {
  const std::size_t palettePos = 16 + 128 * 255, mapPos = palettePos + 32 * 255 + 12;
  std::vector<std::uint8_t> bytes(std::max(mapPos + 2 * 255 * 255, std::size_t{16} + 128 * 16 * 255));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  std::memset(bytes.data(), 0, 16);
  bytes[4] = bytes[6] = bytes[8] = bytes[9] = 255;
  for (std::size_t i = 0; i < 255 * 255; ++i) bytes[mapPos + 2 * i] = static_cast<std::uint8_t>(i | 1);
  return dir.Write("ALL.DAT", bytes).string();
}

void BM_PairOfTheLargestRecord(benchmark::State& state) {
  TTempDir dir;
  const std::string archive = LargestArchive(dir);
  double worst = 0, boundOfWorst = 1;
  for (auto _ : state) {
    // Bitmaps that already hold a picture of the largest record, as after an earlier selection.
    TBitmap15 sheet, picture;
    RenderRecord(archive, kArchiveText, 0, 0, sheet, picture);
    for (const int slot : {0, 1}) {
      const std::size_t peak =
          PeakHeapDuring([&] { RenderRecord(archive, kArchiveText, 0, slot, sheet, picture); });
      const std::size_t bound = picture.BitsSize() + sheet.BitsSize() + 2 * 255 * 255 + 64 * kKiB;
      if (static_cast<double>(peak) / bound > worst / boundOfWorst) {
        worst = static_cast<double>(peak);
        boundOfWorst = static_cast<double>(bound);
      }
    }
  }
  Report(state, worst, boundOfWorst);
}
BENCHMARK(BM_PairOfTheLargestRecord)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same pair drawn in one pass, as the window draws a pair (RenderPair): the two records are read at
// once, each holding its sheet, its map and its block read ahead, and the picture is made once at the
// pair's size. Over bitmaps that hold such a pair already, the picture's memory is kept, so the peak above
// the heap live before is the two readings; over empty bitmaps it is the picture besides. The thread of the
// second reading and its work hold a few hundred bytes of their own, live at the peak or not as the two
// readings fall: 1 KiB is allowed for them.
void BM_PairOfTheLargestRecordInOnePass(benchmark::State& state) {
  TTempDir dir;
  const ArchiveLocation archive{LargestArchive(dir), kArchiveText, ArchiveForm::File, std::nullopt};
  const ArchiveAccess shared{ArchiveSharing::SharedRead, /*ReadAhead=*/true};
  double worst = 0, boundOfWorst = 1;
  for (auto _ : state) {
    TBitmap15 sheet, picture;
    for (int draw = 0; draw < 2; ++draw) {
      const std::size_t heldPicture = picture.BitsSize();
      std::exception_ptr failure;
      const std::size_t peak =
          PeakHeapDuring([&] { failure = RenderPair(archive, 0, 0, sheet, picture, shared); });
      if (failure) state.SkipWithError("the pair failed");
      const std::size_t bound =
          picture.BitsSize() - heldPicture + 2 * (sheet.BitsSize() + 2 * 255 * 255 + 64 * kKiB) + kKiB;
      if (static_cast<double>(peak) / bound > worst / boundOfWorst) {
        worst = static_cast<double>(peak);
        boundOfWorst = static_cast<double>(bound);
      }
    }
  }
  Report(state, worst, boundOfWorst);
}
BENCHMARK(BM_PairOfTheLargestRecordInOnePass)->Iterations(3)->Unit(benchmark::kMillisecond);

// Heap held by a loaded table: the lists' arrays and every string's own store, as the allocator counts them.
std::size_t LoadAndMeasure(const std::string& path, std::size_t& retained) {
  auto table = std::make_unique<SectionTable>();
  auto captions = std::make_unique<std::vector<std::string>>();
  const std::size_t before = LiveHeapBytes();
  const std::size_t peak = PeakHeapDuring(
      [&] { LoadCatalog(path, *table, [&](const std::string& caption) { captions->push_back(caption); }); });
  retained = LiveHeapBytes() - before;
  return peak;
}

// 100,000 lines in one section, the worst case for its lists: a comment, the header and 99,998 entries, a
// pair every tenth one.
std::string LargeCatalogue(const TTempDir& dir, std::size_t& size, std::size_t& entries) {
  std::string bytes = "; all pictures\r\n[Everything]\r\n";
  for (entries = 0; entries < 99998; ++entries) {
    const std::string offset = std::to_string(4096 + entries * 2048);
    bytes += entries % 10 == 9 ? offset + "&$" + std::to_string(100000 + entries) + " Pair number " +
                                     std::to_string(entries)
                               : offset + " Picture number " + std::to_string(entries) + " of the set";
    bytes += "\r\n";
  }
  size = bytes.size();
  return dir.Write(kCatalogFileName, bytes).string();
}

void BM_CatalogueOf100000Lines(benchmark::State& state) {
  TTempDir dir;
  std::size_t fileSize = 0, entries = 0;
  const std::string path = LargeCatalogue(dir, fileSize, entries);
  std::size_t peak = 0, retained = 0;
  for (auto _ : state) peak = LoadAndMeasure(path, retained);
  state.counters["FileBytes"] = static_cast<double>(fileSize);
  state.counters["RetainedBytes"] = static_cast<double>(retained);
  const std::size_t retainedBound = fileSize + 160 * entries;
  state.counters["RetainedBoundBytes"] = static_cast<double>(retainedBound);
  state.counters["RetainedOverBound"] = static_cast<double>(retained) / retainedBound;
  if (retained > retainedBound) state.SkipWithError("the table holds more than its bound");
  Report(state, static_cast<double>(peak), static_cast<double>(retained + 32 * entries + 256 * kKiB));
}
BENCHMARK(BM_CatalogueOf100000Lines)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CatalogueOfOneLineOf100MB(benchmark::State& state) {
  TTempDir dir;
  constexpr std::size_t kLine = 100 * kMiB;
  const std::string path = (dir / kCatalogFileName).string();
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Big]\r\n4096 ";
    const std::string block(kMiB, 'n');
    for (std::size_t written = 0; written < kLine; written += block.size()) out << block;
    out << "\r\n";
  }
  std::size_t peak = 0, retained = 0;
  for (auto _ : state) peak = LoadAndMeasure(path, retained);
  Report(state, static_cast<double>(peak), 3.0 * kLine + kMiB);
}
BENCHMARK(BM_CatalogueOfOneLineOf100MB)->Iterations(3)->Unit(benchmark::kMillisecond);

// Export with far more jobs than processors: the program lowers the count to what the processors and the
// memory allow, so its peak resident size stays within that many jobs of the largest pair. Bound: the lowered
// count x the memory one job may hold + 64 MiB for the program itself. Run as a child process, its peak
// read from the system.
void BM_ExportWithTooManyJobs(benchmark::State& state) {
  TTempDir dir;
  const std::string archive = LargestArchive(dir);
  std::string catalog = "[Pairs]\r\n";
  for (int entry = 0; entry < 40; ++entry) catalog += "0&0 Pair " + std::to_string(entry) + "\r\n";
  const std::string catalogPath = dir.Write(kCatalogFileName, catalog).string();
  const std::string format = state.range(0) == 0 ? "bmp" : "png";
  const int jobs = cli::ChooseJobCount(200, cli::ThisMachine()).Jobs;
  double peak = 0;
  for (auto _ : state) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(127);
      ::execl(QUILLMAR_CLI_PATH, QUILLMAR_CLI_PATH, "export", "--archive", archive.c_str(), "--catalog",
              catalogPath.c_str(), "--out", (dir / "out").c_str(), "--format", format.c_str(), "--jobs",
              "200", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the export failed");
      return;
    }
    peak = std::max(peak, static_cast<double>(usage.ru_maxrss) * 1024);
  }
  state.counters["Jobs"] = jobs;
  Report(state, peak, static_cast<double>(jobs) * cli::kBytesPerJob + 64.0 * kMiB);
}
BENCHMARK(BM_ExportWithTooManyJobs)
    ->ArgName("png")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 10 million empty entry lines under one header: 20 MB of text. The entries' cost is counted both at the
// load's peak and in what the loaded table keeps.
void BM_CatalogueOf10MillionEmptyLines(benchmark::State& state) {
  TTempDir dir;
  constexpr std::size_t kEntries = 10'000'000;
  const std::string path = (dir / kCatalogFileName).string();
  std::size_t fileSize = 0;
  {
    std::ofstream out(path, std::ios::binary);
    const std::string header = "[Empty]\r\n";
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "\r\n";
    out << header;
    for (std::size_t written = 0; written < kEntries; written += 1000) out << block;
    fileSize = header.size() + 2 * kEntries;
  }
  std::size_t peak = 0, retained = 0;
  for (auto _ : state) peak = LoadAndMeasure(path, retained);
  const double bound = static_cast<double>(fileSize + 64 * kEntries + 256 * kKiB);
  state.counters["FileBytes"] = static_cast<double>(fileSize);
  state.counters["PeakBytesPerEntryBeyondText"] = (static_cast<double>(peak) - fileSize) / kEntries;
  state.counters["RetainedBytesPerEntryBeyondText"] = (static_cast<double>(retained) - fileSize) / kEntries;
  state.counters["RetainedOverBound"] = static_cast<double>(retained) / bound;
  if (retained > bound) state.SkipWithError("the table holds more than its bound");
  Report(state, static_cast<double>(peak), bound);
}
BENCHMARK(BM_CatalogueOf10MillionEmptyLines)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmar

BENCHMARK_MAIN();
