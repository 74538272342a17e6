#include "controller/report/report_page.h"

#include <algorithm>

#include "base/html_escape.h"
#include "controller/files/json_lines.h"
#include "controller/items/listing_numbers.h"
#include "controller/report/number_display.h"

namespace controller {
namespace {

// Generated at build time from report/report.css and report/sort_table.js.
constexpr std::string_view kStyle =
#include "controller_report_css.inc"
    ;
constexpr std::string_view kSortScript =
#include "controller_sort_table_js.inc"
    ;
constexpr std::string_view kFilterScript =
#include "controller_filter_table_js.inc"
    ;

// Rounds to whole seconds before choosing the unit, so 59,600 ms is shown as "1 min 0 s", not "60
// s". From an hour up the seconds are dropped: 3,725,000 ms gives "1 h 2 min". A negative duration
// means unknown.
std::string durationText(long long ms) {
  if (ms < 0) return "?";
  long long seconds = (ms + 500) / 1000;
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

// Neither name nor value is escaped here, because the pages figure passes markup of its own; a
// caller with outside text must escape it first.
std::string figure(const std::string& name, const std::string& value, bool warn = false) {
  return std::string("<div") + (warn ? " class=\"warn\"" : "") + "><dt>" + name + "</dt><dd>" + value + "</dd></div>";
}

bool isWebAddress(const std::string& text) { return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0; }

// A column holds numbers when every value it has is one.
bool numericColumn(const std::string& column, const std::vector<nlohmann::ordered_json>& items) {
  // Stays false when no item has a value, so a column of nulls counts as text. With 12, null and 7
  // the column is numeric; one "n/a" among them makes it text.
  bool any = false;
  for (const nlohmann::ordered_json& item : items) {
    auto it = item.find(column);
    if (it == item.end() || it->is_null()) continue;
    if (!it->is_number()) return false;
    any = true;
  }
  return any;
}

// A number cell: its value for sorting, its text for people.
std::string numberCell(double value, const std::string& shown) {
  return "<td class=\"number\" data-value=\"" + numberText(value) + "\">" + shown + "</td>";
}

// `decimals`: as the number's text on the page wrote it, when known.
std::string cellHtml(const nlohmann::ordered_json* value, bool numeric, std::optional<int> decimals) {
  if (value == nullptr || value->is_null()) return numeric ? "<td class=\"number\"></td>" : "<td></td>";
  if (value->is_number()) {
    const double number = value->get<double>();
    return numberCell(number, decimals ? decimalText(number, *decimals, *decimals) : displayNumber(number));
  }
  std::string text = value->is_string() ? value->get<std::string>()
                                        : value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (isWebAddress(text)) {
    return "<td><a href=\"" + base::htmlEscape(text) + "\" rel=\"noreferrer\">" + base::htmlEscape(text) + "</a></td>";
  }
  return "<td>" + base::htmlEscape(text) + "</td>";
}

// The field whose text a "<name>_value" column was read from, when the
// items have it ("price" for "price_value").
std::string writtenColumn(const std::string& column, const std::vector<std::string>& columns) {
  const std::string suffix = "_value";
  if (column.size() <= suffix.size() || column.compare(column.size() - suffix.size(), suffix.size(), suffix) != 0) return "";
  const std::string base = column.substr(0, column.size() - suffix.size());
  return std::find(columns.begin(), columns.end(), base) != columns.end() ? base : "";
}

std::string pageList(const std::vector<int>& pages) {
  std::string list;
  for (int page : pages) list += (list.empty() ? "" : ", ") + std::to_string(page);
  return list;
}

// A price as the listing writes it: its decimals, two more at most for a
// mean or a value between two prices.
std::string priceText(double value, int decimals) { return decimalText(value, decimals, std::max(decimals, 2)); }

std::string statisticsHtml(const PriceStatistics& prices, int decimals) {
  std::string html = "<dl class=\"summary stats\" id=\"price-stats\">";
  html += figure("count", displayNumber(prices.count));
  const std::pair<const char*, double> values[] = {{"min", prices.min},
                                                   {"lower quartile", prices.lowerQuartile},
                                                   {"median", prices.median},
                                                   {"mean", prices.mean},
                                                   {"upper quartile", prices.upperQuartile},
                                                   {"max", prices.max}};
  for (const auto& [name, value] : values) html += figure(name, "¥" + priceText(value, decimals));
  return html + "</dl>\n";
}

std::string shopsHtml(const std::vector<ItemGroup>& shops, int decimals) {
  std::string html = "<div class=\"table-wrap\"><table id=\"shops\" class=\"sortable\"><thead><tr>"
                     "<th tabindex=\"0\">shop</th><th tabindex=\"0\" class=\"number\">items</th>"
                     "<th tabindex=\"0\" class=\"number\">median price</th>"
                     "<th tabindex=\"0\" class=\"number\" aria-sort=\"descending\">sales</th></tr></thead>\n<tbody>\n";
  for (const ItemGroup& shop : shops) {
    html += "<tr><td>" + base::htmlEscape(shop.name) + "</td>" + numberCell(shop.items, displayNumber(shop.items));
    html += shop.medianPrice ? numberCell(*shop.medianPrice, "¥" + priceText(*shop.medianPrice, decimals))
                             : "<td class=\"number\"></td>";
    html += shop.itemsWithSales > 0 ? numberCell(shop.sales, displayNumber(shop.sales)) : "<td class=\"number\"></td>";
    html += "</tr>\n";
  }
  return html + "</tbody></table></div>\n";
}

// A chart drawn wide and narrow; the style sheet shows the one that fits.
std::string chartPair(const std::string& wide, const std::string& narrow) { return wide + narrow + "\n"; }

}  // namespace

std::string reportHtml(const ReportSummary& summary, const ReportFigures& figures,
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
  const JobProgress& progress = summary.progress;
  html += "<dl class=\"summary\" id=\"summary\">";
  html += figure("pages", std::to_string(progress.pagesTaken) +
                              (progress.pagesAsked ? " <small>of " + std::to_string(*progress.pagesAsked) + "</small>" : ""),
                 progress.incomplete);
  html += figure("time", durationText(summary.durationMs));
  html += figure("items", displayNumber(summary.items));
  html += figure("duplicates", displayNumber(summary.duplicates));
  const size_t anomalies = summary.pagesWithoutItems.size() + summary.verificationPages.size();
  html += figure("anomalies", std::to_string(anomalies), anomalies > 0);
  html += "</dl>\n";
  html += std::string("<p class=\"") + (progress.incomplete ? "anomalies" : "note") + "\" id=\"progress\">" +
          base::htmlEscape(progress.text) + "." +
          (summary.totalPages ? " The listing's pager counts " + std::to_string(*summary.totalPages) + " pages." : "") +
          "</p>\n";
  if (!summary.started.empty()) {
    html += "<p class=\"note\">From " + base::htmlEscape(summary.started) + " to " + base::htmlEscape(summary.finished) +
            " (UTC), saved in " + base::htmlEscape(summary.folder) + ".</p>\n";
  }
  if (!summary.pagesWithoutItems.empty()) {
    html += "<p class=\"anomalies\" id=\"anomalies\">No items found on page(s) " + pageList(summary.pagesWithoutItems) +
            ": the site's mark-up may have changed. Fix the rules, then run <code>controller extract --rules FILE " +
            base::htmlEscape(summary.folder) + "</code>.</p>\n";
  }
  if (!summary.verificationPages.empty()) {
    html += "<p class=\"anomalies\" id=\"verifications\">The site showed its verification page before page(s) " +
            pageList(summary.verificationPages) + ".</p>\n";
  }

  html += "<h2>Prices</h2>\n";
  if (figures.prices.count == 0) {
    html += "<p class=\"note\">No item has a price (a field \"price\" listed in the rules' \"numbers\").</p>\n";
  } else {
    html += "<p class=\"note\">" + displayNumber(figures.prices.count) +
            " item(s) with a price, each counted once (duplicates left out). Quartiles interpolate linearly between "
            "the two nearest prices (as Excel's QUARTILE.INC and numpy do).</p>\n" +
            statisticsHtml(figures.prices, figures.priceDecimals) +
            chartPair(figures.priceChart, figures.priceChartNarrow);
  }

  html += "<h2>Shops</h2>\n";
  if (figures.shops.empty()) {
    html += "<p class=\"note\">No item names its shop (a field \"shop\" in the rules).</p>\n";
  } else {
    html += "<p class=\"note\">" + displayNumber(static_cast<double>(figures.shops.size())) +
            " shop(s), most sales first (then most items); each item counted once.</p>\n" +
            shopsHtml(figures.shops, figures.priceDecimals);
  }

  html += "<h2>Locations</h2>\n";
  if (figures.locations.empty()) {
    html += "<p class=\"note\">No item has a location (a field \"location\" in the rules).</p>\n";
  } else {
    html += "<p class=\"note\">Items and their sales (a field \"sales\" listed in \"numbers\") by location, most "
            "sales first; each item counted once.</p>\n<div class=\"chart-pair\">"
            "<figure id=\"location-items\"><figcaption>Items by location</figcaption>" +
            chartPair(figures.locationItems, figures.locationItemsNarrow) +
            "</figure><figure id=\"location-sales\"><figcaption>Sales by location</figcaption>" +
            (figures.locationSales.empty() ? "<p class=\"note\">No item has sales.</p>"
                                           : chartPair(figures.locationSales, figures.locationSalesNarrow)) +
            "</figure></div>\n";
  }

  html += "<h2>Items</h2>\n<p class=\"note\">Click a column's header to sort by it.</p>\n"
          "<div class=\"table-tools\"><input type=\"search\" id=\"filter\" placeholder=\"Filter: any text of a "
          "row\" aria-label=\"Filter the items by any text of a row\"><label><input type=\"checkbox\" "
          "id=\"hide-duplicates\"> hide duplicates</label><span id=\"shown\" aria-live=\"polite\">" +
          displayNumber(static_cast<double>(items.size())) + " row(s)</span></div>\n"
          "<div class=\"table-wrap\"><table id=\"items\" class=\"sortable\"><thead><tr>";
  std::vector<bool> numeric;
  std::vector<std::string> written;
  for (const std::string& column : columns) {
    numeric.push_back(numericColumn(column, items));
    written.push_back(writtenColumn(column, columns));
    html += std::string("<th tabindex=\"0\"") + (numeric.back() ? " class=\"number\"" : "") + ">" +
            base::htmlEscape(column) + "</th>";
  }
  html += "</tr></thead>\n<tbody>\n";
  for (const nlohmann::ordered_json& item : items) {
    html += isDuplicateItem(item) ? "<tr class=\"duplicate\">" : "<tr>";
    for (size_t i = 0; i < columns.size(); ++i) {
      auto it = item.find(columns[i]);
      const std::optional<int> decimals =
          written[i].empty() ? std::nullopt : writtenDecimals(textMember(item, written[i].c_str()));
      html += cellHtml(it == item.end() ? nullptr : &*it, numeric[i], decimals);
    }
    html += "</tr>\n";
  }
  html += "</tbody></table></div>\n<script>" + std::string(kSortScript) + "</script>\n<script>" +
          std::string(kFilterScript) + "</script>\n</body></html>\n";
  return html;
}

}  // namespace controller
