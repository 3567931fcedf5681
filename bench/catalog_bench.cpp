// The catalogue load against the plainest line reader of the standard library on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "platform/text_file.h"
#include "support/temp_dir.h"

namespace {

using quillmar::testing::TTempDir;

constexpr int kEntryLines = 10000;

// A catalogue of kEntryLines entry lines in sections of 500, with a pair every tenth entry and a comment
// before every section.
std::string CatalogueBytes() {
  std::string bytes;
  for (int i = 0; i < kEntryLines; ++i) {
    if (i % 500 == 0) {
      bytes += "; group " + std::to_string(i / 500 + 1) + "\r\n";
      bytes += "[Section " + std::to_string(i / 500 + 1) + "]\r\n";
    }
    const std::string offset = std::to_string(4096 + i * 2048);
    if (i % 10 == 9) {
      bytes +=
          offset + "&$" + std::to_string(100000 + i) + " Pair picture number " + std::to_string(i) + "\r\n";
    } else {
      bytes += offset + " Picture number " + std::to_string(i) + " of the set\r\n";
    }
  }
  return bytes;
}

const std::string& CataloguePath() {
  static TTempDir dir;
  static const std::string path = dir.Write("Quillmar.dat", CatalogueBytes()).string();
  return path;
}

// Each load fills a fresh table, as the program's one load does; dropping the table afterwards is not timed.
void BM_LoadCatalog(benchmark::State& state) {
  const std::string& path = CataloguePath();
  for (auto _ : state) {
    auto table = std::make_unique<quillmar::SectionTable>();
    std::vector<std::string> captions;
    quillmar::LoadCatalog(path, *table,
                          [&captions](const std::string& caption) { captions.push_back(caption); });
    benchmark::DoNotOptimize(table->Count());
    state.PauseTiming();
    table.reset();
    captions = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntryLines);
}
BENCHMARK(BM_LoadCatalog);

// The reference: the standard library's line reader, keeping nothing.
void BM_GetlineRead(benchmark::State& state) {
  const std::string& path = CataloguePath();
  std::string line;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::size_t lines = 0;
    while (std::getline(in, line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * kEntryLines);
}
BENCHMARK(BM_GetlineRead);

// The load's own line reader, keeping nothing.
void BM_TextFileRead(benchmark::State& state) {
  const std::string& path = CataloguePath();
  for (auto _ : state) {
    quillmar::TTextFile file(path);
    std::size_t lines = 0;
    while (!file.Eof()) {
      benchmark::DoNotOptimize(file.ReadLine().size());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * kEntryLines);
}
BENCHMARK(BM_TextFileRead);

// The standard library's line reader keeping a copy of every line, as a plain load would.
void BM_GetlineKeepLines(benchmark::State& state) {
  const std::string& path = CataloguePath();
  std::string line;
  for (auto _ : state) {
    auto lines = std::make_unique<std::vector<std::string>>();
    std::ifstream in(path, std::ios::binary);
    while (std::getline(in, line)) lines->push_back(line);
    benchmark::DoNotOptimize(lines->size());
    state.PauseTiming();
    lines.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntryLines);
}
BENCHMARK(BM_GetlineKeepLines);

// Shows the usual table, then the load's time as a ratio to the line reader's, both from this run.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        Times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    PrintRatio("BM_LoadCatalog", "BM_GetlineRead", " (target <= 1.0)");
    PrintRatio("BM_TextFileRead", "BM_GetlineRead", "");
    PrintRatio("BM_LoadCatalog", "BM_GetlineKeepLines", "");
  }

 private:
  void PrintRatio(const std::string& measured, const std::string& reference, const char* note) const {
    const auto a = Times_.find(measured);
    const auto b = Times_.find(reference);
    if (a == Times_.end() || b == Times_.end() || b->second <= 0) return;
    std::printf("ratio %s / %s: %.2f%s\n", measured.c_str() + 3, reference.c_str() + 3, a->second / b->second,
                note);
  }

  std::map<std::string, double> Times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
