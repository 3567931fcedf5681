// quillmar-cli list of catalogues in code page 932 (plain and --json), against iconv converting the same
// file from CP932 to UTF-8: both read the file and write UTF-8 text of about its size. Catalogues: 100,000
// long lines, 100,000 short lines of 25 and of 14 bytes (Japanese names), and one section without entries
// (start-up alone). Output goes to /dev/null. The commands run in turns, one after the other, and each turn
// gives the ratios to its own iconv run: on a shared machine the speed drifts over a run, and blocks of one
// command each would take that drift as a difference. The medians of the ratios are printed at the end,
// with the peak resident size of list against iconv's on a catalogue of 1,000,000 lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quillmar::bench::Median;
using quillmar::bench::MedianRatio;

constexpr int kLinesPerSection = 1000;

enum class LineKind { Long, Short25, Short14 };

// One catalogue line of the kind, without its line end (CR LF, two bytes more).
std::string EntryLine(LineKind kind, int line) {
  switch (kind) {
    case LineKind::Long:
      return std::to_string(4096 * line) + (line % 7 == 0 ? "&" + std::to_string(8192 * line) : "") + " " +
             quillmar::Utf8ToCp932("ピクチャ No." + std::to_string(line) + " 表示テスト");
    case LineKind::Short25:  // 6 + 1 + 16 bytes
      return std::to_string(100000 + line % 900000) + " " + quillmar::Utf8ToCp932("ピクチャ表示テスト");
    case LineKind::Short14:  // 5 + 1 + 6 bytes
      return std::to_string(10000 + line % 90000) + " " + quillmar::Utf8ToCp932("ゾウの森");
  }
  return {};
}

struct TBenchCatalogs {
  quillmar::testing::TTempDir Dir;
  fs::path Long, Short25, Short14, Empty, Million;

  static std::string Text(LineKind kind, int lines) {
    std::string text;
    for (int line = 0; line < lines; ++line) {
      if (line % kLinesPerSection == 0) {
        text += quillmar::Utf8ToCp932("[第" + std::to_string(line / kLinesPerSection + 1) + "章 ゾンビの森]");
      } else {
        text += EntryLine(kind, line);
      }
      text += "\r\n";
    }
    return text;
  }

  TBenchCatalogs()
      : Long(Dir.Path() / "long.dat"),
        Short25(Dir.Path() / "short25.dat"),
        Short14(Dir.Path() / "short14.dat"),
        Empty(Dir.Path() / "empty.dat"),
        Million(Dir.Path() / "million.dat") {
    // Written by a child: a command started from this process is counted with this process's peak
    // resident size until it replaces it, so the texts are never held here.
    const pid_t writer = ::fork();
    if (writer == 0) {
      Dir.Write("long.dat", Text(LineKind::Long, 100000));
      Dir.Write("short25.dat", Text(LineKind::Short25, 100000));
      Dir.Write("short14.dat", Text(LineKind::Short14, 100000));
      Dir.Write("empty.dat", quillmar::Utf8ToCp932("[ゾンビの森]") + "\r\n");
      Dir.Write("million.dat", Text(LineKind::Long, 1000000));
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
  }
};

const TBenchCatalogs& Catalogs() {
  static const TBenchCatalogs catalogs;
  return catalogs;
}

struct TRun {
  double Seconds = -1;  // negative when the command failed
  long PeakKiB = 0;     // the child's peak resident size
};

// Runs the program with its output to /dev/null, without a shell in between.
TRun Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  TRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      run.PeakKiB = usage.ru_maxrss;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

std::string Cli() {
  const char* program = std::getenv("QUILLMAR_CLI");
  return program != nullptr ? program : QUILLMAR_CLI_PATH;
}

std::vector<std::string> ListOf(const fs::path& catalog, bool json) {
  std::vector<std::string> argv = {Cli(), "list", "--catalog", catalog.string()};
  if (json) argv.push_back("--json");
  return argv;
}

std::vector<std::string> IconvOf(const fs::path& catalog) {
  return {"iconv", "-f", "CP932", "-t", "UTF-8", catalog.string()};
}

struct TRatios {
  const char* Name;
  double Plain = 0;
  double Json = 0;
  double PlainTarget;
  double JsonTarget;
};
std::vector<TRatios> gRatios;
double gMemoryRatio = 0;

struct TTurn {
  TRun Iconv, Plain, Json;
};

// One turn of the three commands on the catalogue; false, with the benchmark stopped, when one failed.
bool RunTurn(benchmark::State& state, const fs::path& catalog, TTurn& turn) {
  turn = {Run(IconvOf(catalog)), Run(ListOf(catalog, false)), Run(ListOf(catalog, true))};
  if (turn.Iconv.Seconds > 0 && turn.Plain.Seconds >= 0 && turn.Json.Seconds >= 0) return true;
  state.SkipWithError("a command failed");
  return false;
}

void ListAgainstIconv(benchmark::State& state, const char* name, const fs::path& catalog, double plainTarget,
                      double jsonTarget) {
  std::vector<double> iconvTimes, plainTimes, jsonTimes;
  for (auto _ : state) {
    TTurn turn;
    if (!RunTurn(state, catalog, turn)) return;
    const auto& [iconv, plain, json] = turn;
    iconvTimes.push_back(iconv.Seconds);
    plainTimes.push_back(plain.Seconds);
    jsonTimes.push_back(json.Seconds);
    state.SetIterationTime(plain.Seconds);
  }
  TRatios ratios{name, MedianRatio(plainTimes, iconvTimes), MedianRatio(jsonTimes, iconvTimes), plainTarget,
                 jsonTarget};
  gRatios.push_back(ratios);
  state.counters["iconv_ms"] = 1000 * Median(iconvTimes);
  state.counters["list_ratio"] = ratios.Plain;
  state.counters["json_ratio"] = ratios.Json;
}

void BM_LongLines(benchmark::State& state) {
  ListAgainstIconv(state, "100,000 long lines", Catalogs().Long, 1.0, 1.1);
}
void BM_Lines25(benchmark::State& state) {
  ListAgainstIconv(state, "100,000 lines of 25 bytes", Catalogs().Short25, 1.0, 1.1);
}
void BM_Lines14(benchmark::State& state) {
  ListAgainstIconv(state, "100,000 lines of 14 bytes", Catalogs().Short14, 1.0, 1.1);
}
void BM_StartUp(benchmark::State& state) {
  ListAgainstIconv(state, "one section, no entry", Catalogs().Empty, 1.2, 1.2);
}

BENCHMARK(BM_LongLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(BM_Lines25)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(BM_Lines14)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(31);
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(101);

void BM_PeakMemory(benchmark::State& state) {
  const fs::path& catalog = Catalogs().Million;
  std::vector<double> ratios;
  for (auto _ : state) {
    TTurn turn;
    if (!RunTurn(state, catalog, turn)) return;
    const auto& [iconv, plain, json] = turn;
    ratios.push_back(static_cast<double>(std::max(plain.PeakKiB, json.PeakKiB)) / iconv.PeakKiB);
    state.SetIterationTime(plain.Seconds);
    state.counters["iconv_MiB"] = iconv.PeakKiB / 1024.0;
    state.counters["list_MiB"] = std::max(plain.PeakKiB, json.PeakKiB) / 1024.0;
  }
  gMemoryRatio = Median(ratios);
}

BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  if (!gRatios.empty())
    std::printf("\nlist and list --json against iconv (medians of the ratios of the turns)\n");
  for (const TRatios& r : gRatios) {
    std::printf("%-28s list %5.2f (target <= %.1f)   --json %5.2f (target <= %.1f)\n", r.Name, r.Plain,
                r.PlainTarget, r.Json, r.JsonTarget);
  }
  if (gMemoryRatio > 0) {
    std::printf("1,000,000 lines, peak resident size against iconv's: %5.2f   target <= 1.25\n",
                gMemoryRatio);
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
