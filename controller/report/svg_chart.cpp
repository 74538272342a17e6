#include "controller/report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/html_escape.h"
#include "controller/items/listing_numbers.h"
#include "controller/report/number_display.h"

namespace controller {
namespace {

constexpr int kBarHeight = 22;
constexpr double kCharWidth = 7.2;  // a digit at the charts' 12 px, with room

std::string px(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A multiple of a step as the step writes it: 0.1 * 3 is "0.3", not
// "0.30000000000000004".
double onStep(double step, long long multiple) {
  const double value = step * static_cast<double>(multiple);
  const double digits = std::max(0.0, -std::floor(std::log10(step)));
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

std::string svgOpen(const char* kind, const ChartFrame& frame, int height, const std::string& label) {
  return std::string("<svg class=\"chart ") + kind + (frame.className.empty() ? "" : " " + frame.className) +
         "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + std::to_string(frame.width) + " " +
         std::to_string(height) + "\" role=\"img\" aria-label=\"" + base::htmlEscape(label) + "\">";
}

std::string text(const char* kind, double x, double y, const char* anchor, const std::string& content) {
  return std::string("<text class=\"") + kind + "\" x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + anchor +
         "\">" + base::htmlEscape(content) + "</text>";
}

std::string line(const char* kind, double x1, double y1, double x2, double y2) {
  return std::string("<line class=\"") + kind + "\" x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) +
         "\" y2=\"" + px(y2) + "\"/>";
}

// Every `k`-th of `count` labels of `widest` characters fits in `room` px,
// the last one always shown.
size_t labelStride(size_t count, double widest, double room) {
  if (count < 2) return 1;
  const double spacing = room / static_cast<double>(count - 1);
  const double needed = widest * kCharWidth + 10;
  return std::max<size_t>(1, static_cast<size_t>(std::ceil(needed / spacing)));
}

}  // namespace

double niceStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double step : {1.0, 2.0, 5.0, 10.0})
    if (step * power >= raw * (1 - 1e-9)) return step * power;
  return 10 * power;
}

std::vector<double> axisTicks(double most, int targetTicks, double fewest) {
  if (!(most > 0) || !std::isfinite(most)) return {0, 1};
  // The finest round step that needs no more than one interval beyond the
  // target, so that the top tick stays close to `most`.
  const int target = std::max(1, targetTicks);
  double step = std::max(niceStep(most / (target + 2)), fewest);
  while (std::ceil(most / step - 1e-9) > target + 1) step = niceStep(step * 1.5);
  std::vector<double> ticks = {0};
  for (long long i = 1; ticks.back() < most * (1 - 1e-9); ++i) ticks.push_back(onStep(step, i));
  return ticks;
}

Histogram makeHistogram(const std::vector<double>& values, int targetBins) {
  Histogram histogram;
  if (values.empty()) return histogram;
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double span = *high - *low;
  histogram.width = niceStep(span > 0 ? span / std::max(1, targetBins) : std::max(1.0, std::fabs(*low) / 10));
  // A value on an edge (0.3 for bins of 0.1) starts its bin, whatever the
  // division's rounding says.
  histogram.start = onStep(histogram.width, static_cast<long long>(std::floor(*low / histogram.width + 1e-9)));
  size_t bins = static_cast<size_t>(std::floor((*high - histogram.start) / histogram.width + 1e-9)) + 1;
  // The upper edge of the last full bin belongs to that bin.
  if (bins > 1 && histogram.start + static_cast<double>(bins - 1) * histogram.width >= *high - 1e-9 * histogram.width) --bins;
  histogram.counts.assign(bins, 0);
  for (double value : values) {
    const double offset = std::max(0.0, (value - histogram.start) / histogram.width);
    const size_t bin = static_cast<size_t>(std::floor(offset + 1e-9));
    histogram.counts[std::min(bin, bins - 1)]++;
  }
  return histogram;
}

std::string histogramSvg(const Histogram& histogram, const std::string& unit, const std::string& label,
                         const ChartFrame& frame) {
  const int most = histogram.counts.empty() ? 1 : std::max(1, *std::max_element(histogram.counts.begin(), histogram.counts.end()));
  const std::vector<double> ticks = axisTicks(most, 4, 1);
  const double top = ticks.back();
  const int left = 28 + static_cast<int>(std::ceil(kCharWidth * static_cast<double>(displayNumber(top).size())));
  const int height = 260, right = 24, upper = 20, bottom = 52;
  const double plotWidth = frame.width - left - right, plotHeight = height - upper - bottom;
  const double baseline = upper + plotHeight;
  std::string svg = svgOpen("histogram", frame, height, label);
  // The count axis: round steps from 0, each with its line across.
  for (double tick : ticks) {
    const double y = baseline - plotHeight * tick / top;
    svg += line(tick == 0 ? "axis-line" : "grid", left, y, frame.width - right, y);
    svg += text("axis", left - 6, y + 4, "end", displayNumber(tick));
  }
  svg += "<text class=\"axis-title\" transform=\"rotate(-90 14 " + px(upper + plotHeight / 2) + ")\" x=\"14\" y=\"" +
         px(upper + plotHeight / 2) + "\" text-anchor=\"middle\">items</text>";
  const size_t bins = histogram.counts.size();
  const double barWidth = bins ? plotWidth / static_cast<double>(bins) : plotWidth;
  for (size_t i = 0; i < bins; ++i) {
    const double from = onStep(histogram.width, static_cast<long long>(std::llround(histogram.start / histogram.width)) + static_cast<long long>(i));
    const double to = onStep(histogram.width, static_cast<long long>(std::llround(histogram.start / histogram.width)) + static_cast<long long>(i) + 1);
    const int count = histogram.counts[i];
    const double barHeight = plotHeight * count / top;
    const double x = left + barWidth * static_cast<double>(i);
    svg += "<rect class=\"bar\" data-count=\"" + std::to_string(count) + "\" data-from=\"" + numberText(from) +
           "\" data-to=\"" + numberText(to) + "\" x=\"" + px(x + 1) + "\" y=\"" + px(baseline - barHeight) +
           "\" width=\"" + px(std::max(1.0, barWidth - 2)) + "\" height=\"" + px(barHeight) + "\"><title>" +
           base::htmlEscape(unit + displayNumber(from) + " – " + unit + displayNumber(to)) + ": " + std::to_string(count) +
           "</title></rect>";
    if (count > 0 && barWidth >= kCharWidth * static_cast<double>(std::to_string(count).size())) {
      svg += text("count", x + barWidth / 2, baseline - barHeight - 4, "middle", std::to_string(count));
    }
  }
  // The value axis: a label at each bin edge that has room, the first and
  // the last edge always.
  std::vector<std::string> edges;
  size_t widest = 0;
  const long long first = std::llround(histogram.start / histogram.width);
  for (size_t i = 0; i <= bins; ++i) {
    edges.push_back(unit + displayNumber(onStep(histogram.width, first + static_cast<long long>(i))));
    widest = std::max(widest, edges.back().size() - (unit.empty() ? 0 : unit.size() - 1));
  }
  const size_t stride = labelStride(edges.size(), static_cast<double>(widest), plotWidth);
  for (size_t i = 0; i < edges.size(); ++i) {
    const size_t toLast = edges.size() - 1 - i;
    // The last edge is always labelled; a label too close to it gives way.
    if (toLast != 0 && (i % stride != 0 || (i != 0 && toLast < stride))) continue;
    const double x = left + barWidth * static_cast<double>(i);
    svg += line("tick", x, baseline, x, baseline + 5);
    svg += text("axis", x, baseline + 18, "middle", edges[i]);
  }
  svg += text("axis-title", left + plotWidth / 2, height - 8, "middle", label);
  return svg + "</svg>";
}

std::string barChartSvg(const std::vector<BarValue>& bars, const std::string& label, const ChartFrame& frame) {
  size_t longest = 4;
  for (const BarValue& bar : bars) longest = std::max(longest, base::htmlEscape(bar.label).size());
  // Labels take up to a fifth (wide) or a quarter of the width; CJK names are
  // about two digits a character.
  const int labelWidth = std::min(frame.width / 4, 24 + static_cast<int>(kCharWidth * static_cast<double>(longest) * 0.7));
  double most = 0;
  for (const BarValue& bar : bars) most = std::max(most, bar.value);
  const std::vector<double> ticks = axisTicks(most, frame.width >= 440 ? 4 : 3, 1);  // counts and units sold
  const double top = ticks.back();
  const int valueWidth = 16 + static_cast<int>(kCharWidth * static_cast<double>(displayNumber(top).size()));
  const int upper = 8, axisRoom = 44;
  const int height = upper + kBarHeight * static_cast<int>(std::max<size_t>(1, bars.size())) + axisRoom;
  const double plotWidth = frame.width - labelWidth - valueWidth;
  const double baseline = upper + kBarHeight * static_cast<double>(std::max<size_t>(1, bars.size()));
  std::string svg = svgOpen("bars", frame, height, label);
  for (double tick : ticks) {
    const double x = labelWidth + plotWidth * tick / top;
    svg += line(tick == 0 ? "axis-line" : "grid", x, upper, x, baseline);
    svg += line("tick", x, baseline, x, baseline + 5);
    svg += text("axis", x, baseline + 18, "middle", displayNumber(tick));
  }
  for (size_t i = 0; i < bars.size(); ++i) {
    const BarValue& bar = bars[i];
    const double y = upper + kBarHeight * static_cast<double>(i);
    const double width = top > 0 ? plotWidth * std::max(0.0, bar.value) / top : 0;
    svg += "<text class=\"label\" x=\"" + px(labelWidth - 8) + "\" y=\"" + px(y + kBarHeight * 0.68) +
           "\" text-anchor=\"end\">" + base::htmlEscape(bar.label) + "</text>";
    svg += "<rect class=\"bar\" data-label=\"" + base::htmlEscape(bar.label) + "\" data-value=\"" + numberText(bar.value) +
           "\" x=\"" + px(labelWidth) + "\" y=\"" + px(y + 3) + "\" width=\"" + px(std::max(1.0, width)) +
           "\" height=\"" + px(kBarHeight - 6) + "\"><title>" + base::htmlEscape(bar.label) + ": " +
           displayNumber(bar.value) + "</title></rect>";
    svg += text("value", labelWidth + width + 6, y + kBarHeight * 0.68, "start", displayNumber(bar.value));
  }
  svg += text("axis-title", labelWidth + plotWidth / 2, height - 6, "middle", label);
  return svg + "</svg>";
}

}  // namespace controller
