// quillmar-cli export of a catalogue of 10,000 entries of typical pictures (20 x 16 cells, 320 x 256 pixels;
// 1,000 records, each named by ten entries) as BMP, against cp -r copying the 10,000 files that it writes,
// on the same disk, and the export with 1, 2 and 4 workers and with the default (one per processor). Each
// run writes into a fresh folder, removed outside the timing; cp followed by a flush of the file system is
// shown too. The ratios of the medians are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/typical_disc.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 10000;
constexpr int kCells = quillmar::bench::kTypicalCells;
constexpr int kRows = quillmar::bench::kTypicalRows;

struct TBenchDisc {
  quillmar::testing::TTempDir Dir;
  fs::path Archive;
  fs::path Catalog;
  fs::path CopySource;  // files of the same sizes as the export's

  TBenchDisc() {
    const quillmar::bench::TTypicalDisc disc = quillmar::bench::WriteTypicalDisc(Dir, kEntries);
    Archive = disc.Archive;
    Catalog = disc.Catalog;
    CopySource = Dir / "source";
    if (!Export(CopySource, 0)) throw std::runtime_error("the export for the copy's source failed");
  }

  // Exports into out with jobs workers (0: the default); true when it exited with 0.
  bool Export(const fs::path& out, int jobs) const {
    // QUILLMAR_CLI in the environment runs another build of the program.
    const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
    std::string command = "'" + std::string(program) + "' export --archive '" + Archive.string() +
                          "' --catalog '" + Catalog.string() + "' --out '" + out.string() + "'";
    if (jobs > 0) command += " --jobs " + std::to_string(jobs);
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }
};

const TBenchDisc& Disc() {
  static const TBenchDisc disc;
  return disc;
}

// Times one command per iteration into a fresh folder, which is removed outside the timing.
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

void BM_CopyWithCp(benchmark::State& state) {
  TimeIntoFreshFolder(state, [](const fs::path& out) {
    return std::system(("cp -r '" + Disc().CopySource.string() + "' '" + out.string() + "'").c_str()) == 0;
  });
}

void BM_CopyWithCpThenSync(benchmark::State& state) {
  TimeIntoFreshFolder(state, [](const fs::path& out) {
    return std::system(("cp -r '" + Disc().CopySource.string() + "' '" + out.string() + "' && sync -f '" +
                        out.string() + "'")
                           .c_str()) == 0;
  });
}

void BM_ExportBmp(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  TimeIntoFreshFolder(state, [jobs](const fs::path& out) { return Disc().Export(out, jobs); });
}

void Configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Repetitions(3)
      ->ReportAggregatesOnly()
      ->Iterations(1);
}

BENCHMARK(BM_CopyWithCp)->Apply(Configure);
BENCHMARK(BM_CopyWithCpThenSync)->Apply(Configure);
BENCHMARK(BM_ExportBmp)->ArgName("jobs")->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Apply(Configure);

// After the usual table: the median of each export as a multiple of the copy's, and the gain of 2 and 4
// workers over one.
void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  const auto median = [&reporter](const std::string& name) { return reporter.Time(name).value_or(0.0); };
  const double cp = median("BM_CopyWithCp");
  const double cpSync = median("BM_CopyWithCpThenSync");
  const double one = median("BM_ExportBmp/jobs:1");
  std::printf("\n%d entries of %d x %d pixels, %u processors (medians)\n", kEntries, 16 * kCells, 16 * kRows,
              std::thread::hardware_concurrency());
  for (const char* jobs : {"1", "2", "4", "0"}) {
    const double t = median(std::string("BM_ExportBmp/jobs:") + jobs);
    if (t <= 0 || cp <= 0) continue;
    std::printf("export --jobs %-7s / cp: %6.2f   / cp+sync: %6.2f   gain over 1 job: %5.2f\n",
                std::string(jobs) == "0" ? "default" : jobs, t / cp, cpSync > 0 ? t / cpSync : 0.0,
                one > 0 ? one / t : 0.0);
  }
  std::printf("target: export (default jobs) / cp <= 0.4; gain of 4 jobs over 1 >= 3.5\n");
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
