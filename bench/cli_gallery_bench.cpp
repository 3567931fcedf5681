// quillmar-cli gallery of a catalogue of 10,000 entries of typical pictures (20 x 16 cells, 320 x 256 pixels;
// 1,000 records, each named by ten entries) against `export --format png` of the same, both with the
// default jobs, each into a fresh folder (removed outside the timing); and a second gallery into the folder
// of the first, which finds every file unchanged. The ratios of the medians are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/typical_disc.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;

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

template <typename Run>
void TimeIntoFreshFolder(benchmark::State& state, const Run& run) {
  const fs::path out = Disc().Dir / "out";
  for (auto _ : state) {
    fs::remove_all(out);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    if (!run(out)) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(out);
}

void BM_ExportPng(benchmark::State& state) {
  TimeIntoFreshFolder(state, [](const fs::path& out) { return Disc().Run("export", out, "--format png"); });
}

void BM_Gallery(benchmark::State& state) {
  TimeIntoFreshFolder(state, [](const fs::path& out) { return Disc().Run("gallery", out, ""); });
}

void BM_GalleryAgain(benchmark::State& state) {
  const fs::path out = Disc().Dir / "again";
  if (!Disc().Run("gallery", out, "")) state.SkipWithError("the first gallery failed");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!Disc().Run("gallery", out, "")) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(out);
}

void Configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly()->Iterations(1);
}

// Alternating in one order, so that the machine's load falls on both alike.
BENCHMARK(BM_ExportPng)->Apply(Configure);
BENCHMARK(BM_Gallery)->Apply(Configure);
BENCHMARK(BM_GalleryAgain)->Apply(Configure);

void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  const auto median = [&reporter](const std::string& name) { return reporter.Time(name).value_or(0.0); };
  const double png = median("BM_ExportPng");
  std::printf("\n%d entries of %d x %d pixels, %u processors (medians)\n", kEntries,
              16 * quillmar::bench::kTypicalCells, 16 * quillmar::bench::kTypicalRows,
              std::thread::hardware_concurrency());
  if (png > 0) {
    std::printf("gallery / export --format png: %5.2f   (target <= 1.3)\n", median("BM_Gallery") / png);
    std::printf("gallery again, every file unchanged / export --format png: %5.2f\n", median("BM_GalleryAgain") / png);
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios, quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
