// Charts as inline SVG, drawn by our own code so that the report stays one
// file without scripts or fonts from elsewhere. Texts are UTF-8 and escaped
// here.
#pragma once

#include <string>
#include <vector>

namespace controller {

// Counts of values in bins of one nice width (1, 2, 2.5 or 5 times a power
// of ten); the last bin holds its upper edge too.
struct Histogram {
  double start = 0;  // lower edge of the first bin
  double width = 1;
  std::vector<int> counts;
};

// About `targetBins` bins (more or fewer to keep the width nice) over the
// values; no bins for no values.
Histogram makeHistogram(const std::vector<double>& values, int targetBins = 12);

// Vertical bars, one <rect class="bar" data-count="N"> per bin with a
// tooltip; `unit` is put before the edges on the axis ("¥").
std::string histogramSvg(const Histogram& histogram, const std::string& unit, const std::string& label);

struct BarValue {
  std::string label;
  double value = 0;
};

// Horizontal bars in the order given, one <rect class="bar" data-value="V">
// per bar, its label left of it and its value after it.
std::string barChartSvg(const std::vector<BarValue>& bars, const std::string& label);

// A number for people: "1,234,567", "222.89".
std::string displayNumber(double value);

}  // namespace controller
