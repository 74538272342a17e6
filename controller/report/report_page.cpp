#include "controller/report/report_page.h"

#include "base/html_escape.h"
#include "controller/items/listing_numbers.h"
#include "controller/report/svg_chart.h"

namespace controller {
namespace {

// Generated at build time from report/report.css and report/sort_table.js.
constexpr std::string_view kStyle =
#include "controller_report_css.inc"
    ;
constexpr std::string_view kSortScript =
#include "controller_sort_table_js.inc"
    ;

std::string durationText(long long ms) {
  if (ms < 0) return "?";
  long long seconds = (ms + 500) / 1000;
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

std::string figure(const std::string& name, const std::string& value, bool warn = false) {
  return std::string("<div") + (warn ? " class=\"warn\"" : "") + "><dt>" + name + "</dt><dd>" + value + "</dd></div>";
}

bool isWebAddress(const std::string& text) { return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0; }

// A column holds numbers when every value it has is one.
bool numericColumn(const std::string& column, const std::vector<nlohmann::ordered_json>& items) {
  bool any = false;
  for (const nlohmann::ordered_json& item : items) {
    auto it = item.find(column);
    if (it == item.end() || it->is_null()) continue;
    if (!it->is_number()) return false;
    any = true;
  }
  return any;
}

std::string cellHtml(const nlohmann::ordered_json* value, bool numeric) {
  if (value == nullptr || value->is_null()) return numeric ? "<td class=\"number\"></td>" : "<td></td>";
  if (value->is_number()) {
    double number = value->get<double>();
    return "<td class=\"number\" data-value=\"" + numberText(number) + "\">" + displayNumber(number) + "</td>";
  }
  std::string text = value->is_string() ? value->get<std::string>()
                                        : value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (isWebAddress(text)) {
    return "<td><a href=\"" + base::htmlEscape(text) + "\" rel=\"noreferrer\">" + base::htmlEscape(text) + "</a></td>";
  }
  return "<td>" + base::htmlEscape(text) + "</td>";
}

}  // namespace

std::string reportHtml(const ReportSummary& summary, const ReportCharts& charts,
                       const std::vector<std::string>& columns, const std::vector<nlohmann::ordered_json>& items) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      // Nothing from outside: a report opened from disk stays whole offline.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'; img-src data:\">"
      "<title>Search job report – " +
      base::htmlEscape(summary.folder) + "</title><style>" + std::string(kStyle) + "</style></head>\n<body>\n";
  html += "<h1>Search job report</h1>\n<p class=\"search\">" + base::htmlEscape(summary.search) + "</p>\n";
  html += "<dl class=\"summary\" id=\"summary\">";
  html += figure("pages", std::to_string(summary.pages) +
                              (summary.totalPages ? " <small>of " + std::to_string(*summary.totalPages) + "</small>" : ""));
  html += figure("time", durationText(summary.durationMs));
  html += figure("items", displayNumber(summary.items));
  html += figure("duplicates", displayNumber(summary.duplicates));
  const size_t anomalies = summary.pagesWithoutItems.size() + summary.verificationPages.size();
  html += figure("anomalies", std::to_string(anomalies), anomalies > 0);
  html += "</dl>\n";
  if (!summary.started.empty()) {
    html += "<p class=\"note\">From " + base::htmlEscape(summary.started) + " to " + base::htmlEscape(summary.finished) +
            " (UTC), saved in " + base::htmlEscape(summary.folder) + ".</p>\n";
  }
  if (!summary.pagesWithoutItems.empty()) {
    std::string pages;
    for (int page : summary.pagesWithoutItems) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
    html += "<p class=\"anomalies\" id=\"anomalies\">No items found on page(s) " + pages +
            ": the site's mark-up may have changed. Fix the rules, then run <code>controller extract --rules FILE " +
            base::htmlEscape(summary.folder) + "</code>.</p>\n";
  }
  if (!summary.verificationPages.empty()) {
    std::string pages;
    for (int page : summary.verificationPages) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
    html += "<p class=\"anomalies\" id=\"verifications\">The site showed its verification page before page(s) " +
            pages + ".</p>\n";
  }

  html += "<h2>Prices</h2>\n";
  if (charts.prices.empty()) {
    html += "<p class=\"note\">No item has a price (a field \"price\" listed in the rules' \"numbers\").</p>\n";
  } else {
    html += "<p class=\"note\">" + displayNumber(charts.pricedItems) +
            " item(s) with a price, each counted once (duplicates left out).</p>\n" + charts.prices + "\n";
  }
  html += "<h2>Sales by location</h2>\n";
  if (charts.locations.empty()) {
    html += "<p class=\"note\">No item has sales and a location (fields \"sales\", listed in \"numbers\", and "
            "\"location\").</p>\n";
  } else {
    html += "<p class=\"note\">Sales of " + displayNumber(charts.locatedItems) +
            " item(s), each counted once, summed by location.</p>\n" + charts.locations + "\n";
  }

  html += "<h2>Items</h2>\n<p class=\"note\">" + displayNumber(static_cast<double>(items.size())) +
          " row(s); click a column's header to sort by it.</p>\n<div class=\"table-wrap\"><table id=\"items\"><thead><tr>";
  std::vector<bool> numeric;
  for (const std::string& column : columns) {
    numeric.push_back(numericColumn(column, items));
    html += std::string("<th tabindex=\"0\"") + (numeric.back() ? " class=\"number\"" : "") + ">" +
            base::htmlEscape(column) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const nlohmann::ordered_json& item : items) {
    auto duplicate = item.find("duplicate_of_page");
    bool isDuplicate = duplicate != item.end() && !duplicate->is_null();
    html += isDuplicate ? "<tr class=\"duplicate\">" : "<tr>";
    for (size_t i = 0; i < columns.size(); ++i) {
      auto it = item.find(columns[i]);
      html += cellHtml(it == item.end() ? nullptr : &*it, numeric[i]);
    }
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n<script>" + std::string(kSortScript) + "</script>\n</body></html>\n";
  return html;
}

}  // namespace controller
