// quillmar-cli list of a catalogue of 100,000 lines in code page 932 (plain and --json), against iconv
// converting the same file from CP932 to UTF-8: both read the file and write UTF-8 text of about its size.
// Output goes to /dev/null. The three commands run in turns, one after the other, and each turn gives the
// two ratios to its own iconv run: on a shared machine the speed drifts over a run, and blocks of one
// command each would take that drift as a difference. The medians of the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"

#ifndef QUILLMAR_CLI_PATH
#define QUILLMAR_CLI_PATH "quillmar-cli"
#endif

namespace {

namespace fs = std::filesystem;
using quillmar::bench::Median;
using quillmar::bench::MedianRatio;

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

// Seconds that command took, or a negative number when it failed.
double TimeCommand(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " > /dev/null").c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string CliList(const char* options) {
  const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
  return "'" + std::string(program) + "' list " + options + " --catalog '" + Catalog().Catalog.string() + "'";
}

struct TRatios {
  double Plain = 0;
  double Json = 0;
};
TRatios gRatios;

void BM_ListAgainstIconv(benchmark::State& state) {
  const std::string iconv = "iconv -f CP932 -t UTF-8 '" + Catalog().Catalog.string() + "'";
  const std::string plain = CliList("");
  const std::string json = CliList("--json");
  std::vector<double> iconvTimes;
  std::vector<double> plainTimes;
  std::vector<double> jsonTimes;
  for (auto _ : state) {
    iconvTimes.push_back(TimeCommand(iconv));
    plainTimes.push_back(TimeCommand(plain));
    jsonTimes.push_back(TimeCommand(json));
    if (iconvTimes.back() <= 0 || plainTimes.back() < 0 || jsonTimes.back() < 0) {
      state.SkipWithError("a command failed");
      return;
    }
    state.SetIterationTime(plainTimes.back());
  }
  gRatios = {MedianRatio(plainTimes, iconvTimes), MedianRatio(jsonTimes, iconvTimes)};
  state.counters["iconv_ms"] = 1000 * Median(iconvTimes);
  state.counters["list_ratio"] = gRatios.Plain;
  state.counters["json_ratio"] = gRatios.Json;
}

BENCHMARK(BM_ListAgainstIconv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  if (gRatios.Plain <= 0) return;
  std::printf("\n%d catalogue lines (medians of the ratios of 31 turns)\n", kLines);
  std::printf("list / iconv:        %5.2f   target <= 1.2\n", gRatios.Plain);
  std::printf("list --json / iconv: %5.2f   target <= 1.5\n", gRatios.Json);
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
