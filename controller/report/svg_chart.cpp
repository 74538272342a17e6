#include "controller/report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/html_escape.h"
#include "controller/items/listing_numbers.h"

namespace controller {
namespace {

constexpr int kWidth = 760;
constexpr int kBarHeight = 22;

std::string px(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// 1, 2, 2.5 or 5 times a power of ten, at least `raw`.
double niceWidth(double raw) {
  if (!(raw > 0)) return 1;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (step * power >= raw * (1 - 1e-9)) return step * power;
  return 10 * power;
}

}  // namespace

std::string displayNumber(double value) {
  if (std::floor(value) != value || std::fabs(value) >= 1e15) return numberText(value);
  std::string digits = std::to_string(static_cast<long long>(std::fabs(value)));
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return (value < 0 ? "-" : "") + grouped;
}

Histogram makeHistogram(const std::vector<double>& values, int targetBins) {
  Histogram histogram;
  if (values.empty()) return histogram;
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  double span = *high - *low;
  histogram.width = niceWidth(span > 0 ? span / std::max(1, targetBins) : std::max(1.0, std::fabs(*low) / 10));
  histogram.start = std::floor(*low / histogram.width) * histogram.width;
  size_t bins = static_cast<size_t>(std::floor((*high - histogram.start) / histogram.width)) + 1;
  // The upper edge of the last full bin belongs to that bin.
  if (bins > 1 && histogram.start + static_cast<double>(bins - 1) * histogram.width >= *high) --bins;
  histogram.counts.assign(bins, 0);
  for (double value : values) {
    size_t bin = static_cast<size_t>(std::floor((value - histogram.start) / histogram.width));
    histogram.counts[std::min(bin, bins - 1)]++;
  }
  return histogram;
}

std::string histogramSvg(const Histogram& histogram, const std::string& unit, const std::string& label) {
  const int height = 260, left = 48, right = 16, top = 16, bottom = 48;
  const double plotWidth = kWidth - left - right, plotHeight = height - top - bottom;
  const int most = histogram.counts.empty() ? 1 : std::max(1, *std::max_element(histogram.counts.begin(), histogram.counts.end()));
  std::string svg = "<svg class=\"chart histogram\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(height) + "\" role=\"img\" aria-label=\"" +
                    base::htmlEscape(label) + "\">";
  // The count axis: zero, the half and the most.
  for (int mark : {0, most / 2, most}) {
    if (mark == most / 2 && (mark == 0 || mark == most)) continue;
    double y = top + plotHeight - plotHeight * mark / most;
    svg += "<line class=\"grid\" x1=\"" + px(left) + "\" x2=\"" + px(kWidth - right) + "\" y1=\"" + px(y) + "\" y2=\"" +
           px(y) + "\"/><text class=\"axis\" x=\"" + px(left - 6) + "\" y=\"" + px(y + 4) +
           "\" text-anchor=\"end\">" + std::to_string(mark) + "</text>";
  }
  const size_t bins = histogram.counts.size();
  const double barWidth = bins ? plotWidth / static_cast<double>(bins) : plotWidth;
  const size_t labelEvery = std::max<size_t>(1, (bins + 7) / 8);
  for (size_t i = 0; i < bins; ++i) {
    const double from = histogram.start + histogram.width * static_cast<double>(i);
    const double to = from + histogram.width;
    const int count = histogram.counts[i];
    const double barHeight = plotHeight * count / most;
    const double x = left + barWidth * static_cast<double>(i);
    svg += "<rect class=\"bar\" data-count=\"" + std::to_string(count) + "\" data-from=\"" + numberText(from) +
           "\" data-to=\"" + numberText(to) + "\" x=\"" + px(x + 1) + "\" y=\"" + px(top + plotHeight - barHeight) +
           "\" width=\"" + px(std::max(1.0, barWidth - 2)) + "\" height=\"" + px(barHeight) + "\"><title>" +
           base::htmlEscape(unit + displayNumber(from) + " – " + unit + displayNumber(to)) + ": " + std::to_string(count) +
           "</title></rect>";
    if (count > 0) {
      svg += "<text class=\"count\" x=\"" + px(x + barWidth / 2) + "\" y=\"" + px(top + plotHeight - barHeight - 3) +
             "\" text-anchor=\"middle\">" + std::to_string(count) + "</text>";
    }
    if (i % labelEvery == 0) {
      svg += "<text class=\"axis\" x=\"" + px(x) + "\" y=\"" + px(height - bottom + 16) + "\" text-anchor=\"middle\">" +
             base::htmlEscape(unit + displayNumber(from)) + "</text>";
    }
  }
  svg += "<line class=\"axis-line\" x1=\"" + px(left) + "\" x2=\"" + px(kWidth - right) + "\" y1=\"" +
         px(top + plotHeight) + "\" y2=\"" + px(top + plotHeight) + "\"/>";
  svg += "<text class=\"axis-title\" x=\"" + px(left + plotWidth / 2) + "\" y=\"" + px(height - 8) +
         "\" text-anchor=\"middle\">" + base::htmlEscape(label) + "</text></svg>";
  return svg;
}

std::string barChartSvg(const std::vector<BarValue>& bars, const std::string& label) {
  const int labelWidth = 150, valueWidth = 90, top = 8;
  const int height = top * 2 + kBarHeight * static_cast<int>(std::max<size_t>(1, bars.size()));
  const double plotWidth = kWidth - labelWidth - valueWidth;
  double most = 0;
  for (const BarValue& bar : bars) most = std::max(most, bar.value);
  std::string svg = "<svg class=\"chart bars\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(height) + "\" role=\"img\" aria-label=\"" +
                    base::htmlEscape(label) + "\">";
  for (size_t i = 0; i < bars.size(); ++i) {
    const BarValue& bar = bars[i];
    const double y = top + kBarHeight * static_cast<double>(i);
    const double width = most > 0 ? plotWidth * std::max(0.0, bar.value) / most : 0;
    svg += "<text class=\"label\" x=\"" + px(labelWidth - 8) + "\" y=\"" + px(y + kBarHeight * 0.68) +
           "\" text-anchor=\"end\">" + base::htmlEscape(bar.label) + "</text>";
    svg += "<rect class=\"bar\" data-label=\"" + base::htmlEscape(bar.label) + "\" data-value=\"" + numberText(bar.value) +
           "\" x=\"" + px(labelWidth) + "\" y=\"" + px(y + 3) + "\" width=\"" + px(std::max(1.0, width)) +
           "\" height=\"" + px(kBarHeight - 6) + "\"><title>" + base::htmlEscape(bar.label) + ": " +
           displayNumber(bar.value) + "</title></rect>";
    svg += "<text class=\"value\" x=\"" + px(labelWidth + width + 6) + "\" y=\"" + px(y + kBarHeight * 0.68) + "\">" +
           displayNumber(bar.value) + "</text>";
  }
  return svg + "</svg>";
}

}  // namespace controller
