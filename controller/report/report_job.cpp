#include "controller/report/report_job.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "controller/files/json_lines.h"
#include "controller/files/page_item_counts.h"
#include "controller/files/page_store.h"
#include "controller/files/atomic_file.h"
#include "controller/report/report_page.h"
#include "controller/report/svg_chart.h"

namespace controller {
namespace {

// Every key of the items, in the order they first appear.
std::vector<std::string> columnsOf(const std::vector<nlohmann::ordered_json>& items) {
  std::vector<std::string> columns;
  for (const nlohmann::ordered_json& item : items)
    for (const auto& [key, value] : item.items()) {
      (void)value;
      if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
  return columns;
}

ReportSummary summarize(const std::string& dir, const std::vector<nlohmann::ordered_json>& manifest,
                        const std::vector<nlohmann::ordered_json>& items) {
  ReportSummary summary;
  summary.folder = dir;
  summary.items = static_cast<int>(items.size());
  for (const nlohmann::ordered_json& item : items) {
    auto duplicate = item.find("duplicate_of_page");
    if (duplicate != item.end() && !duplicate->is_null()) ++summary.duplicates;
  }
  using Time = std::chrono::system_clock::time_point;
  std::optional<Time> start, end;
  for (const nlohmann::ordered_json& line : manifest) {
    if (textMember(line, "anomaly") == kVerificationAnomaly) {  // no page of the job
      summary.verificationPages.push_back(static_cast<int>(wholeMember(line, "page")));
      continue;
    }
    ++summary.pages;
    if (summary.search.empty()) summary.search = textMember(line, "url");
    if (textMember(line, "anomaly") == kNoItemsAnomaly) summary.pagesWithoutItems.push_back(static_cast<int>(wholeMember(line, "page")));
    if (auto total = line.find("total_pages"); total != line.end() && total->is_number_integer()) {
      summary.totalPages = std::max(summary.totalPages.value_or(0), total->get<long long>());
    }
    std::optional<Time> time = parseUtcTimestamp(textMember(line, "time"));
    if (!time) continue;
    // The page was asked for when its task went out (or its wait began).
    std::optional<Time> asked = parseUtcTimestamp(textMember(line, "task_time"));
    if (!asked) asked = *time - std::chrono::milliseconds(wholeMember(line, "elapsed_ms"));
    if (!start || *asked < *start) {
      start = asked;
      summary.started = utcTimestamp(*asked);
    }
    if (!end || *time > *end) {
      end = *time;
      summary.finished = textMember(line, "time");
    }
  }
  if (start && end) summary.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(*end - *start).count();
  return summary;
}

ReportCharts chartsOf(const std::vector<nlohmann::ordered_json>& items) {
  ReportCharts charts;
  std::vector<double> prices;
  std::map<std::string, double> salesByLocation;
  for (const nlohmann::ordered_json& item : items) {
    // Each item once: a listing seen again on a later page is the same one.
    auto duplicate = item.find("duplicate_of_page");
    if (duplicate != item.end() && !duplicate->is_null()) continue;
    if (auto price = item.find("price_value"); price != item.end() && price->is_number()) {
      prices.push_back(price->get<double>());
    }
    auto sales = item.find("sales_value");
    auto location = item.find("location");
    if (sales != item.end() && sales->is_number() && location != item.end() && location->is_string()) {
      std::string name = location->get<std::string>();
      salesByLocation[name.empty() ? "(none)" : name] += sales->get<double>();
      ++charts.locatedItems;
    }
  }
  charts.pricedItems = static_cast<int>(prices.size());
  if (!prices.empty()) charts.prices = histogramSvg(makeHistogram(prices), "¥", "price");
  std::vector<BarValue> bars;
  for (const auto& [name, sales] : salesByLocation) bars.push_back({name, sales});
  std::stable_sort(bars.begin(), bars.end(), [](const BarValue& a, const BarValue& b) { return a.value > b.value; });
  if (!bars.empty()) charts.locations = barChartSvg(bars, "sales by location");
  return charts;
}

}  // namespace

Status runReport(const std::string& dir, std::ostream& out) {
  const std::filesystem::path folder(dir);
  std::error_code ec;
  const std::string manifestPath = (folder / "manifest.jsonl").string();
  StatusOr<std::vector<nlohmann::ordered_json>> manifest = readJsonLines(manifestPath);
  if (!manifest.ok()) {
    const bool there = std::filesystem::exists(manifestPath, ec);
    return Status::outputError(manifest.status().message() + (there ? "" : " (not the folder of a search job?)"));
  }
  const std::string itemsPath = (folder / "items.jsonl").string();
  StatusOr<std::vector<nlohmann::ordered_json>> read = readJsonLines(itemsPath);
  if (!read.ok()) {
    const bool there = std::filesystem::exists(itemsPath, ec);
    return Status::outputError(read.status().message() + (there ? "" : " (run 'controller extract " + dir + "' first)"));
  }
  const std::vector<nlohmann::ordered_json>& items = *read;
  const std::string path = (folder / "report.html").string();
  const ReportSummary summary = summarize(dir, *manifest, items);
  const std::string html = reportHtml(summary, chartsOf(items), columnsOf(items), items);
  if (Status written = writeFileAtomically(path, html); !written.ok()) return written;
  out << "report of " << summary.pages << " page(s) and " << items.size() << " item(s) -> " << path << "\n";
  return {};
}

}  // namespace controller
