#include "controller/report/price_statistics.h"

#include <algorithm>
#include <cmath>

namespace controller {

double sortedQuantile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const double rank = std::clamp(p, 0.0, 1.0) * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(rank));
  const size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = rank - static_cast<double>(below);
  // Equal neighbours give their value exactly, without rounding.
  if (fraction == 0 || sorted[below] == sorted[above]) return sorted[below];
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

PriceStatistics priceStatistics(std::vector<double> values) {
  PriceStatistics statistics;
  if (values.empty()) return statistics;
  std::sort(values.begin(), values.end());
  statistics.count = static_cast<int>(values.size());
  statistics.min = values.front();
  statistics.max = values.back();
  statistics.lowerQuartile = sortedQuantile(values, 0.25);
  statistics.median = sortedQuantile(values, 0.5);
  statistics.upperQuartile = sortedQuantile(values, 0.75);
  // Summed in order from the smallest, which keeps the rounding small.
  double sum = 0;
  for (double value : values) sum += value;
  statistics.mean = sum / static_cast<double>(values.size());
  return statistics;
}

}  // namespace controller
