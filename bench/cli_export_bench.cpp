// quillmar-cli export as BMP of catalogues of typical pictures (20 x 16 cells, 320 x 256 pixels; 1,000
// records, each named again by the entries past the 1,000th), each against what the same bytes cost without
// it, timed in turns: both commands run one after the other in every turn, and the figure is the median of
// the turns' ratios, so that the drift of a shared machine moves both alike.
//   - 3,000 entries at the default jobs against cp -r of the files that it writes, on a quiet machine and
//     while every processor that this process may use runs a busy loop;
//   - 10,000 entries with 4 and with 2 jobs against 1, and the same files written alone by 4 and by 2
//     threads against 1;
//   - 10,000 entries at the default jobs against four parallel dd writers of as many bytes, and those four
//     writers against one;
//   - 100,000 entries against 10,000, as time per entry; these are small pictures (2 x 2 cells, 2 KiB a
//     file), so that what an entry costs apart from its bytes shows and the run stays within the memory of a
//     tmpfs.
// The files are made under TMPDIR (the disk, or /dev/shm for tmpfs); the program runs on the processors
// that it is started on, and so does every command it runs (bench/export_speed.sh runs it on the machine's
// own processors and pinned to 2 and to 4, on tmpfs and on disk).
// Every command writes into a fresh folder, removed outside the timing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
using quillmar::bench::Median;
using quillmar::bench::MedianRatio;

struct TBenchDisc {
  quillmar::testing::TTempDir Dir;
  fs::path Archive;
  fs::path Catalog;
  int Entries;

  TBenchDisc(int entries, int cells, int rows) : Entries(entries) {
    const quillmar::bench::TTypicalDisc disc = quillmar::bench::WriteTypicalDisc(Dir, entries, cells, rows);
    Archive = disc.Archive;
    Catalog = disc.Catalog;
  }

  // The export into out with jobs workers (0: the default), as a shell command.
  std::string Export(const fs::path& out, int jobs) const {
    // QUILLMAR_CLI in the environment runs another build of the program.
    const char* program = std::getenv("QUILLMAR_CLI") ? std::getenv("QUILLMAR_CLI") : QUILLMAR_CLI_PATH;
    std::string command = "'" + std::string(program) + "' export --archive '" + Archive.string() +
                          "' --catalog '" + Catalog.string() + "' --out '" + out.string() + "'";
    if (jobs > 0) command += " --jobs " + std::to_string(jobs);
    return command + " 2>/dev/null";
  }
};

const TBenchDisc& Disc3000() {
  static const TBenchDisc disc(3000, quillmar::bench::kTypicalCells, quillmar::bench::kTypicalRows);
  return disc;
}
const TBenchDisc& Disc10000() {
  static const TBenchDisc disc(10000, quillmar::bench::kTypicalCells, quillmar::bench::kTypicalRows);
  return disc;
}
const TBenchDisc& SmallDisc(int entries) {
  static std::map<int, TBenchDisc> discs;
  return discs.try_emplace(entries, entries, 2, 2).first->second;
}

// Runs the shell command into a fresh folder out (removed before, outside the timing); its seconds, or a
// negative number when it failed.
double TimeInto(const fs::path& out, const std::string& command) {
  fs::remove_all(out);
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A busy loop on every processor that this process may use, for as long as it lives.
class TBusyMachine {
 public:
  TBusyMachine() {
    for (int i = 0; i < quillmar::bench::UsableProcessors(); ++i) {
      Threads_.emplace_back([this] {
        volatile unsigned long spin = 0;
        while (!Stop_.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  ~TBusyMachine() {
    Stop_ = true;
    for (std::thread& thread : Threads_) thread.join();
  }

 private:
  std::atomic<bool> Stop_{false};
  std::vector<std::thread> Threads_;
};

struct TTarget {
  std::string Name;
  double Ratio = 0;
  std::string Target;
  bool Met = false;
};
std::vector<TTarget> gTargets;

// Runs turns of the commands a and b (a first); stores a's and b's times; false, with the benchmark stopped,
// when one failed.
bool RunTurns(benchmark::State& state, const std::function<double()>& a, const std::function<double()>& b,
              std::vector<double>& aTimes, std::vector<double>& bTimes) {
  for (auto _ : state) {
    const double ta = a();
    const double tb = b();
    if (ta <= 0 || tb <= 0) {
      state.SkipWithError("a command failed");
      return false;
    }
    aTimes.push_back(ta);
    bTimes.push_back(tb);
    state.SetIterationTime(ta);
  }
  state.counters["a_ms"] = 1000 * Median(aTimes);
  state.counters["b_ms"] = 1000 * Median(bTimes);
  return true;
}

void ExportAgainstCp(benchmark::State& state, bool busy) {
  const TBenchDisc& disc = Disc3000();
  const fs::path source = disc.Dir / "source";
  if (!fs::exists(source) && TimeInto(source, disc.Export(source, 0)) < 0) {
    state.SkipWithError("the export for the copy's source failed");
    return;
  }
  const fs::path out = disc.Dir / "out";
  std::vector<double> exports, copies;
  {
    std::optional<TBusyMachine> load;
    if (busy) load.emplace();
    if (!RunTurns(
            state, [&] { return TimeInto(out, disc.Export(out, 0)); },
            [&] { return TimeInto(out, "cp -r '" + source.string() + "' '" + out.string() + "'"); }, exports,
            copies)) {
      return;
    }
  }
  fs::remove_all(out);
  const double ratio = MedianRatio(exports, copies);
  gTargets.push_back({std::string("3,000 entries, default jobs / cp -r") + (busy ? ", busy" : ""), ratio,
                      "<= 0.25", ratio <= 0.25});
}

void BM_ExportAgainstCp(benchmark::State& state) {
  ExportAgainstCp(state, false);
}
void BM_ExportAgainstCpBusy(benchmark::State& state) {
  ExportAgainstCp(state, true);
}

void BM_JobsAgainstOne(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  const TBenchDisc& disc = Disc10000();
  const fs::path out = disc.Dir / "out";
  std::vector<double> many, one;
  if (!RunTurns(
          state, [&] { return TimeInto(out, disc.Export(out, jobs)); },
          [&] { return TimeInto(out, disc.Export(out, 1)); }, many, one)) {
    return;
  }
  fs::remove_all(out);
  const double gain = MedianRatio(one, many);
  const double target = jobs == 4 ? 3.7 : 1.9;
  gTargets.push_back({"10,000 entries, gain of " + std::to_string(jobs) + " jobs over 1", gain,
                      jobs == 4 ? ">= 3.7 (4 processors)" : ">= 1.9 (2 processors)", gain >= target});
}

// The export's files written with nothing else: 10,000 files of a typical picture's BMP size, each an
// unnamed file written whole and linked in by its descriptor, as the export makes them, split among threads
// that each write every threads-th file. Its seconds, or a negative number when a call failed.
double WriteFilesInto(const fs::path& out, int threads) {
  constexpr int kFiles = 10000;
  constexpr std::size_t kFileBytes = 54 + 2 * 320 * 256;
  fs::remove_all(out);
  fs::create_directory(out);
  ::sync();
  const std::vector<char> bytes(kFileBytes, 7);
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        const int folder = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = t; i < kFiles && folder >= 0; i += threads) {
          const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
          const std::string name = std::to_string(i) + ".bmp";
          if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
              ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) != 0) {
            failed = true;
          }
          if (fd >= 0) ::close(fd);
        }
        if (folder < 0) failed = true;
        if (folder >= 0) ::close(folder);
      });
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return failed ? -1 : seconds;
}

// What the kernel's writes of those files gain from threads on this machine, the export's work aside: as
// the export's decoding costs less, its own gain comes down to this.
void BM_WritersAgainstOne(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const fs::path out = Disc10000().Dir / "writes";
  std::vector<double> many, one;
  if (!RunTurns(
          state, [&] { return WriteFilesInto(out, threads); }, [&] { return WriteFilesInto(out, 1); }, many,
          one)) {
    return;
  }
  fs::remove_all(out);
  gTargets.push_back({"the same files alone, " + std::to_string(threads) + " writer threads over 1",
                      MedianRatio(one, many), "(no export: what the writes gain alone)", true});
}

// A shell command that makes out and writes bytes into it by `writers` parallel dd writers, each a file of an
// equal share in 1 MiB blocks.
std::string DdWriters(const fs::path& out, std::uintmax_t bytes, int writers) {
  const std::uintmax_t shareMiB = (bytes / writers + (1 << 20) - 1) >> 20;
  std::string command = "mkdir '" + out.string() + "' && (";
  for (int i = 0; i < writers; ++i) {
    command += "dd if=/dev/zero of='" + (out / ("part" + std::to_string(i))).string() +
               "' bs=1M status=none count=" + std::to_string(shareMiB) + " & ";
  }
  return command + "wait)";
}

// The bytes of the export of the 10,000 entries into out, or 0 when it failed (which skips the benchmark).
std::uintmax_t ExportBytes(benchmark::State& state, const fs::path& out) {
  if (TimeInto(out, Disc10000().Export(out, 0)) < 0) {
    state.SkipWithError("the export failed");
    return 0;
  }
  std::uintmax_t bytes = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(out)) bytes += file.file_size();
  return bytes;
}

void BM_ExportAgainstDd(benchmark::State& state) {
  const TBenchDisc& disc = Disc10000();
  const fs::path out = disc.Dir / "out";
  const std::uintmax_t bytes = ExportBytes(state, out);
  if (bytes == 0) return;
  const std::string writers = DdWriters(out, bytes, 4);
  std::vector<double> exports, dds;
  if (!RunTurns(
          state, [&] { return TimeInto(out, disc.Export(out, 0)); }, [&] { return TimeInto(out, writers); },
          exports, dds)) {
    return;
  }
  fs::remove_all(out);
  const double ratio = MedianRatio(exports, dds);
  gTargets.push_back(
      {"10,000 entries, default jobs / 4 parallel dd", ratio, "<= 1.4 (4 processors, tmpfs)", ratio <= 1.4});
}

// What four dd writers of the export's bytes gain over one on this machine: the kernel's own gain for plain
// writes, a ceiling for an export whose time is mostly its writes.
void BM_DdAgainstOne(benchmark::State& state) {
  const TBenchDisc& disc = Disc10000();
  const fs::path out = disc.Dir / "out";
  const std::uintmax_t bytes = ExportBytes(state, out);
  if (bytes == 0) return;
  std::vector<double> fours, ones;
  if (!RunTurns(
          state, [&] { return TimeInto(out, DdWriters(out, bytes, 4)); },
          [&] { return TimeInto(out, DdWriters(out, bytes, 1)); }, fours, ones)) {
    return;
  }
  fs::remove_all(out);
  gTargets.push_back({"4 parallel dd writers over 1, of the same bytes", MedianRatio(ones, fours),
                      "(no export: what plain writes gain alone)", true});
}

void BM_ManyEntries(benchmark::State& state) {
  const TBenchDisc& large = SmallDisc(100000);
  const TBenchDisc& small = SmallDisc(10000);
  const fs::path out = large.Dir / "out";
  std::vector<double> larges, smalls;
  if (!RunTurns(
          state, [&] { return TimeInto(out, large.Export(out, 0)); },
          [&] { return TimeInto(out, small.Export(out, 0)); }, larges, smalls)) {
    return;
  }
  fs::remove_all(out);
  const double ratio = MedianRatio(larges, smalls) / 10;
  gTargets.push_back({"100,000 small entries / 10,000, per entry", ratio, "<= 1.3", ratio <= 1.3});
}

void Configure(benchmark::internal::Benchmark* bench, int turns) {
  bench->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(turns);
}

BENCHMARK(BM_ExportAgainstCp)->Apply([](auto* b) { Configure(b, 9); });
BENCHMARK(BM_ExportAgainstCpBusy)->Apply([](auto* b) { Configure(b, 5); });
BENCHMARK(BM_JobsAgainstOne)->ArgName("jobs")->Arg(4)->Arg(2)->Apply([](auto* b) { Configure(b, 5); });
BENCHMARK(BM_WritersAgainstOne)->ArgName("threads")->Arg(4)->Arg(2)->Apply([](auto* b) { Configure(b, 5); });
BENCHMARK(BM_ExportAgainstDd)->Apply([](auto* b) { Configure(b, 7); });
BENCHMARK(BM_DdAgainstOne)->Apply([](auto* b) { Configure(b, 5); });
BENCHMARK(BM_ManyEntries)->Apply([](auto* b) { Configure(b, 5); });

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  const char* tmp = std::getenv("TMPDIR");
  std::printf("\n%d processors, files under %s (medians of the ratios of the turns)\n",
              quillmar::bench::UsableProcessors(), tmp != nullptr ? tmp : fs::temp_directory_path().c_str());
  for (const TTarget& target : gTargets) {
    // A figure that has no target of its own says what it is for in parentheses.
    std::printf("%-48s %6.2f   %s%s%s\n", target.Name.c_str(), target.Ratio,
                target.Target.starts_with('(') ? "" : "target ", target.Target.c_str(),
                target.Met ? "" : "   NOT MET");
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
