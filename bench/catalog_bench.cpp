// The catalogue load against the plainest line reader of the standard library on the same file; each is
// run ten times and the ratios compare medians, which a busy machine disturbs least.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_loader.h"
#include "platform/text_file.h"
#include "support/ratio_reporter.h"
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
BENCHMARK(BM_LoadCatalog)->Repetitions(10)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_GetlineRead)->Repetitions(10)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_TextFileRead)->Repetitions(10)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_GetlineKeepLines)->Repetitions(10)->ReportAggregatesOnly(true);

// measured's time as a ratio to reference's, when both ran.
void PrintRatio(const quillmar::bench::TRatioReporter& reporter, const std::string& measured,
                const std::string& reference, const char* note) {
  const auto a = reporter.Time(measured);
  const auto b = reporter.Time(reference);
  if (!a || !b || *b <= 0) return;
  std::printf("ratio %s / %s: %.2f%s\n", measured.c_str() + 3, reference.c_str() + 3, *a / *b, note);
}

// After the usual table: the load's time as a ratio to the line readers', both from this run.
void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  PrintRatio(reporter, "BM_LoadCatalog", "BM_GetlineRead", " (target <= 1.0)");
  PrintRatio(reporter, "BM_TextFileRead", "BM_GetlineRead", "");
  PrintRatio(reporter, "BM_LoadCatalog", "BM_GetlineKeepLines", "");
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios);
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
