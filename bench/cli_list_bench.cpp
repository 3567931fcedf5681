// quillmar-cli list of a catalogue of 100,000 lines in code page 932 (plain and --json), against iconv
// converting the same file from CP932 to UTF-8: both read the file and write UTF-8 text of about its size.
// Output goes to /dev/null. The ratios of the medians are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/cp932.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 100000;
constexpr int kLinesPerSection = 1000;

struct TBenchCatalog {
  quillmar::testing::TTempDir Dir;
  fs::path Catalog;

  TBenchCatalog() {
    std::string text;
    for (int line = 0; line < kLines; ++line) {
      if (line % kLinesPerSection == 0) {
        text += quillmar::Utf8ToCp932("[第" + std::to_string(line / kLinesPerSection + 1) + "章 ゾンビの森]");
      } else {
        text += std::to_string(4096 * line) + (line % 7 == 0 ? "&" + std::to_string(8192 * line) : "") + " " +
                quillmar::Utf8ToCp932("ピクチャ No." + std::to_string(line) + " 表示テスト");
      }
      text += "\r\n";
    }
    Catalog = Dir.Write("Quillmar.dat", text);
  }
};

const TBenchCatalog& Catalog() {
  static const TBenchCatalog catalog;
  return catalog;
}

void TimeCommand(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system((command + " > /dev/null").c_str()) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

std::string CliList(const char* options) {
  const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
  return "'" + std::string(program) + "' list " + options + " --catalog '" + Catalog().Catalog.string() + "'";
}

void BM_Iconv(benchmark::State& state) {
  TimeCommand(state, "iconv -f CP932 -t UTF-8 '" + Catalog().Catalog.string() + "'");
}
void BM_List(benchmark::State& state) {
  TimeCommand(state, CliList(""));
}
void BM_ListJson(benchmark::State& state) {
  TimeCommand(state, CliList("--json"));
}

void Configure(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Repetitions(15)
      ->ReportAggregatesOnly()
      ->Iterations(1);
}

BENCHMARK(BM_Iconv)->Apply(Configure);
BENCHMARK(BM_List)->Apply(Configure);
BENCHMARK(BM_ListJson)->Apply(Configure);

void PrintRatios(const quillmar::bench::TRatioReporter& reporter) {
  const auto median = [&reporter](const std::string& name) { return reporter.Time(name).value_or(0.0); };
  const double iconv = median("BM_Iconv");
  if (iconv <= 0) return;
  std::printf("\n%d catalogue lines (medians)\n", kLines);
  std::printf("list / iconv:        %5.2f   target <= 1.2\n", median("BM_List") / iconv);
  std::printf("list --json / iconv: %5.2f   target <= 1.5\n", median("BM_ListJson") / iconv);
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
