// The console table of a benchmark program, followed by lines that the program prints from the times of
// this run, as ratios of one benchmark's time to another's.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::bench {

// The processors that this program may run on (taskset narrows them), which its ratios are printed with.
inline int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  using TPrintRatios = std::function<void(const TRatioReporter&)>;

  // printRatios runs once every benchmark is reported, after the table.
  explicit TRatioReporter(TPrintRatios printRatios, OutputOptions options = OO_Defaults)
      : ConsoleReporter(options), PrintRatios_(std::move(printRatios)) {}

  // The table's options with colours on a terminal only, so that a piped table holds no escape codes.
  static OutputOptions ColoursOnTerminal() { return ::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // A run that failed has no time to compare. With repetitions, the median stands for the benchmark; it
      // is reported after the repetitions themselves.
      const bool plain = run.run_type == Run::RT_Iteration && !run.error_occurred;
      if (plain || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
        Runs_.insert_or_assign(Name(run), run);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (PrintRatios_) PrintRatios_(*this);
  }

  // The adjusted real time of the benchmark name ("BM_Function" or "BM_Function/args"), in its own unit:
  // its median when it ran with repetitions, else its run; none when it did not run or failed.
  std::optional<double> Time(const std::string& name) const {
    const auto it = Runs_.find(name);
    if (it == Runs_.end()) return std::nullopt;
    return it->second.GetAdjustedRealTime();
  }

  // The runs behind Time, by the same names.
  const std::map<std::string, Run>& Runs() const { return Runs_; }

 private:
  // The function and its arguments, without the run's options (repetitions, iterations, time kind).
  static std::string Name(const Run& run) {
    return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
  }

  TPrintRatios PrintRatios_;
  std::map<std::string, Run> Runs_;
};

// The whole main of a benchmark program that reports through reporter; returns its exit code.
inline int RunBenchmarks(int argc, char** argv, TRatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace quillmar::bench
