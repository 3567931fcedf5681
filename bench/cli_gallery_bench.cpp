// quillmar-cli gallery of a catalogue of 10,000 entries of typical pictures (20 x 16 cells, 320 x 256 pixels;
// 1,000 records, each named by ten entries) against `export --format png` of the same, both with the
// default jobs, each into a fresh folder (removed outside the timing); and a second gallery into the folder
// of the first, which finds every file unchanged. The medians of the ratios of the times and of the processor
// times (user and system, which the load of a shared machine moves far less) are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"
#include "support/typical_disc.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;
using quillmar::bench::TTimes;

constexpr int kEntries = 10000;

struct TBenchDisc {
  quillmar::testing::TTempDir Dir;
  quillmar::bench::TTypicalDisc Disc = quillmar::bench::WriteTypicalDisc(Dir, kEntries);

  // Runs "quillmar-cli COMMAND ... --out out" and its options; true when it exited with 0.
  bool Run(const std::string& command, const fs::path& out, const std::string& options) const {
    // QUILLMAR_CLI in the environment runs another build of the program.
    const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
    const std::string line = "'" + std::string(program) + "' " + command + " --archive '" +
                             Disc.Archive.string() + "' --catalog '" + Disc.Catalog.string() + "' --out '" +
                             out.string() + "' " + options + " 2>/dev/null";
    return std::system(line.c_str()) == 0;
  }
};

const TBenchDisc& Disc() {
  static const TBenchDisc disc;
  return disc;
}

// Times run (wall and processor seconds) into out, first made empty and flushed outside the timing unless
// keep is set; false when it failed.
template <typename Run>
bool Time(const fs::path& out, bool keep, TTimes& times, const Run& run) {
  if (!keep) fs::remove_all(out);
  ::sync();
  return TimeTurn(times, [&] { return run(out); });
}

struct TRatios {
  double Gallery = 0;
  double Again = 0;
  double GalleryCpu = 0;
  double AgainCpu = 0;
};
TRatios gRatios;

// In each turn, the export, the gallery into a fresh folder and the gallery again into that folder, so that
// the drift of the shared machine's speed moves all three alike; the figures are the medians of the ratios.
void BM_GalleryAgainstExportPng(benchmark::State& state) {
  TTimes exportTimes;
  TTimes galleryTimes;
  TTimes againTimes;
  const fs::path exported = Disc().Dir / "png";
  const fs::path gallery = Disc().Dir / "gallery";
  const auto runExport = [](const fs::path& out) { return Disc().Run("export", out, "--format png"); };
  const auto runGallery = [](const fs::path& out) { return Disc().Run("gallery", out, ""); };
  for (auto _ : state) {
    const bool ran = Time(exported, false, exportTimes, runExport) &&
                     (fs::remove_all(exported), Time(gallery, false, galleryTimes, runGallery)) &&
                     Time(gallery, true, againTimes, runGallery);
    fs::remove_all(gallery);
    if (!ran) {
      state.SkipWithError("a command failed");
      return;
    }
    state.SetIterationTime(galleryTimes.Wall.back());
  }
  using quillmar::bench::MedianRatio;
  gRatios = {MedianRatio(galleryTimes.Wall, exportTimes.Wall), MedianRatio(againTimes.Wall, exportTimes.Wall),
             MedianRatio(galleryTimes.Cpu, exportTimes.Cpu), MedianRatio(againTimes.Cpu, exportTimes.Cpu)};
  state.counters["export_ms"] = 1000 * quillmar::bench::Median(exportTimes.Wall);
  state.counters["gallery_ratio"] = gRatios.Gallery;
  state.counters["again_ratio"] = gRatios.Again;
}

BENCHMARK(BM_GalleryAgainstExportPng)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  if (gRatios.Gallery <= 0) return;
  std::printf(
      "\n%d entries of %d x %d pixels, %d processors, default jobs (medians of the ratios of 5 turns)\n",
      kEntries, 16 * quillmar::bench::kTypicalCells, 16 * quillmar::bench::kTypicalRows,
      quillmar::bench::UsableProcessors());
  std::printf(
      "gallery / export --format png:                    %5.2f   target <= 1.3  (processor time: %5.2f)\n",
      gRatios.Gallery, gRatios.GalleryCpu);
  std::printf(
      "gallery again, every file unchanged / the export: %5.2f                  (processor time: %5.2f)\n",
      gRatios.Again, gRatios.AgainCpu);
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
