#include "controller/report/report_job.h"

#include <algorithm>
#include <filesystem>

#include "controller/files/json_lines.h"
#include "controller/files/page_item_counts.h"
#include "controller/files/page_store.h"
#include "controller/files/atomic_file.h"
#include "controller/files/job_record.h"
#include "controller/items/listing_numbers.h"
#include "controller/report/item_groups.h"
#include "controller/report/job_progress.h"
#include "controller/report/number_display.h"
#include "controller/report/price_statistics.h"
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
  summary.progress = jobProgress(manifest, readJobRecord(dir));
  summary.items = static_cast<int>(items.size());
  for (const nlohmann::ordered_json& item : items)
    if (isDuplicateItem(item)) ++summary.duplicates;
  using Time = std::chrono::system_clock::time_point;
  std::optional<Time> start, end;
  for (const nlohmann::ordered_json& line : manifest) {
    if (textMember(line, "anomaly") == kVerificationAnomaly) {  // no page of the job
      summary.verificationPages.push_back(static_cast<int>(wholeMember(line, "page")));
      continue;
    }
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

// The decimals a price is written with: as its text on the page ("¥395.40"),
// else as its value's shortest text.
int priceDecimals(const nlohmann::ordered_json& item, double value) {
  if (std::optional<int> written = writtenDecimals(textMember(item, "price"))) return *written;
  const std::string text = numberText(value);
  const size_t point = text.find('.');
  return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

ReportFigures figuresOf(const std::vector<nlohmann::ordered_json>& items) {
  ReportFigures figures;
  std::vector<double> prices;
  for (const nlohmann::ordered_json& item : items) {
    // Each item once: a listing seen again on a later page is the same one.
    if (!item.is_object() || isDuplicateItem(item)) continue;
    if (auto price = item.find("price_value"); price != item.end() && price->is_number()) {
      prices.push_back(price->get<double>());
      figures.priceDecimals = std::max(figures.priceDecimals, priceDecimals(item, prices.back()));
    }
  }
  figures.prices = priceStatistics(prices);
  if (!prices.empty()) {
    figures.priceChart = histogramSvg(makeHistogram(prices, 12), "¥", "price", {.width = 760, .className = "wide"});
    figures.priceChartNarrow = histogramSvg(makeHistogram(prices, 6), "¥", "price", {.width = 400, .className = "narrow"});
  }
  figures.shops = groupItems(items, "shop");
  figures.locations = groupItems(items, "location");
  std::vector<BarValue> itemBars, salesBars;
  for (const ItemGroup& group : figures.locations) {
    itemBars.push_back({group.name, static_cast<double>(group.items)});
    if (group.itemsWithSales > 0) salesBars.push_back({group.name, group.sales});
  }
  if (!itemBars.empty()) {
    figures.locationItems = barChartSvg(itemBars, "items", {.width = 480, .className = "wide"});
    figures.locationItemsNarrow = barChartSvg(itemBars, "items", {.width = 360, .className = "narrow"});
  }
  if (!salesBars.empty()) {
    figures.locationSales = barChartSvg(salesBars, "sales", {.width = 480, .className = "wide"});
    figures.locationSalesNarrow = barChartSvg(salesBars, "sales", {.width = 360, .className = "narrow"});
  }
  return figures;
}

}  // namespace

bool hasSavedPages(const std::string& dir) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(dir) / "manifest.jsonl", ec);
  return !ec && size > 0;
}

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
  const std::string html = reportHtml(summary, figuresOf(items), columnsOf(items), items);
  if (Status written = writeFileAtomically(path, html); !written.ok()) return written;
  out << "report of " << summary.progress.pagesTaken << " page(s) and " << items.size() << " item(s) -> " << path << "\n";
  return {};
}

}  // namespace controller
