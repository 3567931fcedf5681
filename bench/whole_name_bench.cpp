// The ways to give a new file its final name only once it is whole, so that the name holds the earlier file
// or the whole new one at every moment, also across kill -9, against a plain create of the final name (which
// does not keep that promise): 2,000 files of a typical export's size (163,894 bytes) and of a small
// picture's (2,102 bytes) written into one folder under TMPDIR by 1 and by 4 threads, in turns with the plain
// create.
//   - tmpfile+link: an unnamed file (O_TMPFILE) linked in through /proc/self/fd (what TReplacementFile does);
//   - tmpfile+link(fd): the same linked through the descriptor itself (AT_EMPTY_PATH; privileged callers);
//   - temp+rename: a named temporary file renamed over the final name;
//   - temp+link+unlink: a named temporary file linked as the final name, then unlinked.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ratio_reporter.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 2000;

enum class Way { Plain, TmpfileLink, TmpfileLinkFd, TempRename, TempLinkUnlink };
const char* const kWayNames[] = {"plain create", "tmpfile+link", "tmpfile+link(fd)", "temp+rename",
                                 "temp+link+unlink"};

bool WriteAll(int fd, const std::vector<char>& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Writes one file named name into the folder dirFd the chosen way; false when a call failed.
bool WriteOne(Way way, int dirFd, const std::string& name, const std::vector<char>& bytes) {
  const std::string temp = "." + name + ".tmp";
  switch (way) {
    case Way::Plain: {
      const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      const bool ok = fd >= 0 && WriteAll(fd, bytes);
      return ::close(fd) == 0 && ok;
    }
    case Way::TmpfileLink:
    case Way::TmpfileLinkFd: {
      const int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
      if (fd < 0 || !WriteAll(fd, bytes)) return false;
      bool linked;
      if (way == Way::TmpfileLink) {
        char own[32];
        std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
        linked = ::linkat(AT_FDCWD, own, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      } else {
        linked = ::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0;
      }
      return ::close(fd) == 0 && linked;
    }
    case Way::TempRename:
    case Way::TempLinkUnlink: {
      const int fd = ::openat(dirFd, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 || !WriteAll(fd, bytes)) return false;
      if (::close(fd) != 0) return false;
      if (way == Way::TempRename) return ::renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
      return ::linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0) == 0 &&
             ::unlinkat(dirFd, temp.c_str(), 0) == 0;
    }
  }
  return false;
}

// Seconds for kFiles files written by threads threads into a fresh folder (removed outside the timing);
// negative on a failure.
double TimeWay(Way way, int threads, std::size_t size, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directory(out);
  const int dirFd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::vector<char> bytes(size, 'x');
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = next++; i < kFiles; i = next++) {
        if (!WriteOne(way, dirFd, "01-" + std::to_string(100000 + i) + " Picture.bmp", bytes)) failed = true;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(dirFd);
  fs::remove_all(out);
  return failed ? -1 : seconds;
}

struct TResult {
  std::string Name;
  double Ratio;
  double MicrosPerFile;
};
std::vector<TResult> gResults;

void BM_WholeName(benchmark::State& state) {
  const Way way = static_cast<Way>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::size_t size = static_cast<std::size_t>(state.range(2));
  const quillmar::testing::TTempDir dir;
  std::vector<double> ways, plains;
  for (auto _ : state) {
    const double a = TimeWay(way, threads, size, dir / "out");
    const double b = TimeWay(Way::Plain, threads, size, dir / "out");
    if (a < 0 || b < 0) {
      state.SkipWithError("a file could not be written");
      return;
    }
    ways.push_back(a);
    plains.push_back(b);
    state.SetIterationTime(a);
  }
  gResults.push_back({std::string(kWayNames[state.range(0)]) + ", " + std::to_string(threads) + " thread" +
                          (threads == 1 ? "" : "s") + ", " + std::to_string(size) + " bytes",
                      quillmar::bench::MedianRatio(ways, plains),
                      1e6 * quillmar::bench::Median(ways) / kFiles});
}

BENCHMARK(BM_WholeName)
    ->ArgNames({"way", "threads", "bytes"})
    ->ArgsProduct({{1, 2, 3, 4}, {1, 4}, {163894, 2102}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(7);

void PrintRatios(const quillmar::bench::TRatioReporter&) {
  std::printf("\n%d files into one folder, against a plain create of the final name (medians of 7 turns)\n",
              kFiles);
  for (const TResult& result : gResults) {
    std::printf("%-44s %5.2f   %7.1f us a file\n", result.Name.c_str(), result.Ratio, result.MicrosPerFile);
  }
}

}  // namespace

int main(int argc, char** argv) {
  quillmar::bench::TRatioReporter reporter(&PrintRatios,
                                           quillmar::bench::TRatioReporter::ColoursOnTerminal());
  return quillmar::bench::RunBenchmarks(argc, argv, reporter);
}
