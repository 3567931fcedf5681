// quillmar-cli export --editable (the pictures as PNG and, in editable/, each marked where import would
// refuse a change) against the plain export --format png, of the sample disc and of a catalogue of 10,000
// typical entries (320 x 256 pixels; 1,000 records, each named by ten entries). Each run writes into a fresh
// folder, removed outside the timing. The ratios of the medians are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "sample/sample_disc.h"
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
  fs::path Archive;
  fs::path Catalog;

  // The sample disc, or entries typical entries.
  explicit TBenchDisc(int entries) {
    if (entries == 0) {
      quillmar::WriteSampleDisc(Dir.Path().string());
      Archive = Dir / "ALL.DAT";
      Catalog = Dir / "Quillmar.dat";
    } else {
      const quillmar::bench::TTypicalDisc typical = quillmar::bench::WriteTypicalDisc(Dir, entries);
      Archive = typical.Archive;
      Catalog = typical.Catalog;
    }
  }

  // Exports into out as PNG, with the marked pictures when editable; true when it exited with 0.
  bool Export(const fs::path& out, bool editable) const {
    // QUILLMAR_CLI in the environment runs another build of the program.
    const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
    std::string command = "'" + std::string(program) + "' export --archive '" + Archive.string() +
                          "' --catalog '" + Catalog.string() + "' --out '" + out.string() + "' --format png";
    if (editable) command += " --editable";
    return std::system((command + " 2>/dev/null").c_str()) == 0;
  }
};

const TBenchDisc& Typical() {
  static const TBenchDisc disc(kEntries);
  return disc;
}

const TBenchDisc& Sample() {
  static const TBenchDisc disc(0);
  return disc;
}

void TimeExport(benchmark::State& state, const TBenchDisc& disc, bool editable) {
  const fs::path out = disc.Dir / "out";
  for (auto _ : state) {
    fs::remove_all(out);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    if (!disc.Export(out, editable)) {
      state.SkipWithError("the export failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(out);
}

void BM_SamplePng(benchmark::State& state) {
  TimeExport(state, Sample(), false);
}
void BM_SampleEditable(benchmark::State& state) {
  TimeExport(state, Sample(), true);
}
void BM_TypicalPng(benchmark::State& state) {
  TimeExport(state, Typical(), false);
}
void BM_TypicalEditable(benchmark::State& state) {
  TimeExport(state, Typical(), true);
}

void Configure(benchmark::internal::Benchmark* bench, int repetitions) {
  bench->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly()
      ->Iterations(1);
}

BENCHMARK(BM_SamplePng)->Apply([](auto* b) { Configure(b, 15); });
BENCHMARK(BM_SampleEditable)->Apply([](auto* b) { Configure(b, 15); });
BENCHMARK(BM_TypicalPng)->Apply([](auto* b) { Configure(b, 3); });
BENCHMARK(BM_TypicalEditable)->Apply([](auto* b) { Configure(b, 3); });

void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  const auto median = [&reporter](const std::string& name) { return reporter.Time(name).value_or(0.0); };
  const double samplePng = median("BM_SamplePng");
  const double typicalPng = median("BM_TypicalPng");
  std::printf("\nexport --editable / export --format png (medians)\n");
  if (samplePng > 0) std::printf("the sample disc:         %5.2f\n", median("BM_SampleEditable") / samplePng);
  if (typicalPng > 0) {
    std::printf("%d typical entries:  %5.2f\n", kEntries, median("BM_TypicalEditable") / typicalPng);
  }
  std::printf("target: <= 1.3\n");
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
