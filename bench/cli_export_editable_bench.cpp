// quillmar-cli export --editable (the pictures as PNG and, in editable/, each marked where import would
// refuse a change) against the plain export --format png, of the sample disc and of a catalogue of 10,000
// typical entries (320 x 256 pixels; 1,000 records, each named by ten entries). Each run writes into a fresh
// folder, removed outside the timing. Both exports are timed in each turn, so that the drift of a shared
// machine's speed moves them alike: the medians of the ratios of the times and of the processor times (user
// and system, which the load of a shared machine moves far less) are printed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/sample_disc.h"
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

// Times one export of disc into a fresh folder; false when it failed.
bool TimeExport(const TBenchDisc& disc, bool editable, TTimes& times) {
  const fs::path out = disc.Dir / "out";
  fs::remove_all(out);
  ::sync();
  const bool exported = TimeTurn(times, [&] { return disc.Export(out, editable); });
  fs::remove_all(out);
  return exported;
}

struct TRatios {
  double Wall = 0;
  double Cpu = 0;
  double PngSeconds = 0;
  double EditableSeconds = 0;
};
TRatios gSample;
TRatios gTypical;

// In each turn the plain export and the export with --editable, in turns of either order.
void TimeTurns(benchmark::State& state, const TBenchDisc& disc, TRatios& ratios) {
  TTimes png;
  TTimes editable;
  bool editableFirst = false;
  for (auto _ : state) {
    const bool ran = editableFirst ? TimeExport(disc, true, editable) && TimeExport(disc, false, png)
                                   : TimeExport(disc, false, png) && TimeExport(disc, true, editable);
    editableFirst = !editableFirst;
    if (!ran) {
      state.SkipWithError("the export failed");
      return;
    }
    state.SetIterationTime(editable.Wall.back());
  }
  using quillmar::bench::Median;
  using quillmar::bench::MedianRatio;
  ratios = {MedianRatio(editable.Wall, png.Wall), MedianRatio(editable.Cpu, png.Cpu), Median(png.Wall),
            Median(editable.Wall)};
  state.counters["png_ms"] = 1000 * ratios.PngSeconds;
  state.counters["ratio"] = ratios.Wall;
  state.counters["cpu_ratio"] = ratios.Cpu;
}

void BM_Sample(benchmark::State& state) {
  TimeTurns(state, Sample(), gSample);
}
void BM_Typical(benchmark::State& state) {
  TimeTurns(state, Typical(), gTypical);
}

BENCHMARK(BM_Sample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_Typical)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  std::printf("\nexport --editable / export --format png (medians of the ratios within 15 / 7 turns)\n");
  const auto print = [](const char* name, const TRatios& r) {
    if (r.Wall <= 0) return;
    std::printf("%-22s %5.2f  (processor time: %5.2f; %.2f s against %.2f s)\n", name, r.Wall, r.Cpu,
                r.EditableSeconds, r.PngSeconds);
  };
  print("the sample disc:", gSample);
  print("10000 typical entries:", gTypical);
  std::printf("target: <= 1.3\n");
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
