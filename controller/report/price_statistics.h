// Summary statistics of a set of numbers (the prices of a job's items).
#pragma once

#include <vector>

namespace controller {

// Quartiles by linear interpolation between the closest ranks of the sorted
// values: the quantile p lies at rank p·(n−1), counted from 0 (numpy's
// default, R's type 7, Excel's QUARTILE.INC). The median is the middle value,
// or the mean of the two middle ones.
struct PriceStatistics {
  int count = 0;
  double min = 0, lowerQuartile = 0, median = 0, mean = 0, upperQuartile = 0, max = 0;
};

// Nothing but a count of 0 for no values.
PriceStatistics priceStatistics(std::vector<double> values);

// The quantile `p` (0..1) of values sorted ascending, as above; 0 for none.
double sortedQuantile(const std::vector<double>& sorted, double p);

}  // namespace controller
