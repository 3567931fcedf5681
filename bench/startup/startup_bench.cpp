// Start-up time of the viewer against a bare Qt window with one list box: the programs are started in
// turn, each run timed from just before the process is spawned to the moment it reports its window first
// shown (ready and painted). The viewer runs in a sample disc folder substituted as a drive, so its lists
// are enabled and its catalogue is loaded. Counters over 100 turns: the median time of each program, ratio =
// the median of viewer / bare window with an empty list box, and text_ratio = the median of viewer / bare
// window whose list box holds one line of text, which shows how much of the difference is the font system's
// start-up. A ratio is taken within each turn, so that the shared machine growing busier or quieter during
// the run moves both of its starts alike (the ratio of the medians moved by 0.06 from one run to the next).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/sample_disc.h"
#include "support/temp_dir.h"
#include "support/turn_medians.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using quillmar::bench::Median;
using quillmar::bench::MedianRatio;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// Starts program (with argument, if not null) and environment, waits for it, and returns the seconds from
// the spawn to its report.
double TimeOneStart(const char* program, const char* argument, const std::vector<std::string>& environment) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};

  const double start = Now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("can't start ") + program);
  }
  std::string report;
  char buffer[64];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    report.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (report.empty() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(std::string(program) + " did not report its window");
  }
  return std::stoll(report) * 1e-9 - start;
}

void BM_StartUpAgainstBareWindow(benchmark::State& state) {
  const quillmar::testing::TTempDir temp;
  const fs::path disc = temp / "disc";
  quillmar::WriteSampleDisc(disc.string());
  const fs::path dosDevices = temp / "config/quillmar/dosdevices";
  fs::create_directories(dosDevices);
  fs::create_symlink(disc, dosDevices / "q:");

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("XDG_CONFIG_HOME=", 0) == 0 || text.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
        text.rfind("QT_QPA_PLATFORM=", 0) == 0) {
      continue;
    }
    environment.push_back(text);
  }
  environment.push_back("XDG_CONFIG_HOME=" + (temp / "config").string());
  environment.push_back("XDG_RUNTIME_DIR=" + temp.Path().string());
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  // Both programs start in the disc's folder: the viewer reads its catalogue from there.
  const fs::path saved = fs::current_path();
  fs::current_path(disc);

  std::vector<double> bare;
  std::vector<double> bareText;
  std::vector<double> viewer;
  try {
    // One start of each first, so that none pays alone for a cold font or library cache.
    TimeOneStart(QUILLMAR_BARE_WINDOW, nullptr, environment);
    TimeOneStart(QUILLMAR_BARE_WINDOW, "text", environment);
    TimeOneStart(QUILLMAR_VIEWER, nullptr, environment);
    int turn = 0;
    for (auto _ : state) {
      // The order rotates, so that no program always runs right after the same other one.
      for (int i = 0; i < 3; ++i) {
        switch ((turn + i) % 3) {
          case 0:
            bare.push_back(TimeOneStart(QUILLMAR_BARE_WINDOW, nullptr, environment));
            break;
          case 1:
            bareText.push_back(TimeOneStart(QUILLMAR_BARE_WINDOW, "text", environment));
            break;
          case 2:
            viewer.push_back(TimeOneStart(QUILLMAR_VIEWER, nullptr, environment));
            break;
        }
      }
      ++turn;
    }
  } catch (const std::exception& failure) {
    fs::current_path(saved);
    state.SkipWithError(failure.what());
    return;
  }
  fs::current_path(saved);
  state.counters["bare_ms"] = Median(bare) * 1e3;
  state.counters["bare_text_ms"] = Median(bareText) * 1e3;
  state.counters["viewer_ms"] = Median(viewer) * 1e3;
  state.counters["ratio"] = MedianRatio(viewer, bare);
  state.counters["text_ratio"] = MedianRatio(viewer, bareText);
}

BENCHMARK(BM_StartUpAgainstBareWindow)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
