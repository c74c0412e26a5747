#pragma once
// Order statistics of the benchmarks' samples, so every bench reports a median or a percentile
// the same way.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace quenlari::bench {

// The sample at rank `share` (0 … 1) of the sorted samples, rounded to the nearest; 0 for none.
inline double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// The middle sample (the upper one of an even count); there must be one at least.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace quenlari::bench
