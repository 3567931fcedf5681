// Medians of times taken in turns: on a shared machine the speed drifts over a run, so two programs are
// compared within each turn, where the drift moves both alike, and the ratios' median is the figure.
#pragma once

#include <algorithm>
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

}  // namespace quillmar::bench
