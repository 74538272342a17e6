// Charts as inline SVG, drawn by our own code so that the report stays one
// file without scripts or fonts from elsewhere. Texts are UTF-8 and escaped
// here. Each chart is drawn for a given width in the report's pixels and
// scales with its box (viewBox, width 100%); the report draws a wide and a
// narrow one, so that its text stays the size it was drawn at on a phone.
#pragma once

#include <string>
#include <vector>

namespace controller {

// 1, 2 or 5 times a power of ten, at least `raw` (1 for nothing positive).
double niceStep(double raw);

// The round ticks of an axis from 0 to at least `most`: 0, step, 2·step, ...
// with the finest niceStep (none smaller than `fewest`, 1 for counts) that
// needs at most `targetTicks` + 1 intervals; the last tick reaches `most`.
std::vector<double> axisTicks(double most, int targetTicks, double fewest = 0);

// Counts of values in bins of one nice width (niceStep), starting at a
// multiple of it; the last bin holds its upper edge too.
struct Histogram {
  double start = 0;  // lower edge of the first bin
  double width = 1;
  std::vector<int> counts;
};

// About `targetBins` bins (more or fewer to keep the width nice) over the
// values; no bins for no values.
Histogram makeHistogram(const std::vector<double>& values, int targetBins = 12);

struct ChartFrame {
  int width = 760;          // the drawing's width in the report's pixels
  std::string className;    // added to the svg's classes ("wide", "narrow")
};

// Vertical bars, one <rect class="bar" data-count="N" data-from data-to>
// per bin with a tooltip; every bin edge labelled on the value axis as far
// as room allows (the first and the last always), `unit` before each
// ("¥"); the count axis in round steps; `label` names the values.
std::string histogramSvg(const Histogram& histogram, const std::string& unit, const std::string& label,
                         const ChartFrame& frame);

struct BarValue {
  std::string label;
  double value = 0;
};

// Horizontal bars in the order given, one <rect class="bar" data-label
// data-value="V"> per bar, its label left of it and its value after it, over
// a value axis in whole round steps (counts, units sold) named `label`.
std::string barChartSvg(const std::vector<BarValue>& bars, const std::string& label, const ChartFrame& frame);

}  // namespace controller
