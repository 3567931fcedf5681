// Medians of times taken in turns: on a shared machine the speed drifts over a run, so two programs are
// compared within each turn, where the drift moves both alike, and the ratios' median is the figure.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace quillmar::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of a[i] / b[i], each pair timed in the same turn.
inline double MedianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  return Median(ratios);
}

// The processor seconds (user and system) of the ended child processes so far.
inline double ChildrenCpuSeconds() {
  struct rusage usage;
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The wall and processor seconds of the runs of one program, a turn at a time.
struct TTimes {
  std::vector<double> Wall;
  std::vector<double> Cpu;
};

// Runs run (which starts child processes and answers whether they did their work) and adds its wall and
// processor seconds to times when it did; returns what run answered.
template <typename Run>
bool TimeTurn(TTimes& times, const Run& run) {
  const double cpu = ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (!run()) return false;
  times.Wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  times.Cpu.push_back(ChildrenCpuSeconds() - cpu);
  return true;
}

}  // namespace quillmar::bench
