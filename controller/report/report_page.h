// The HTML of a job's report: one self-contained page (styles, the table's
// script and the charts inline), nothing loaded from anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace controller {

struct ReportSummary {
  std::string folder;
  std::string search;             // the address of page 1
  int pages = 0;
  std::string started, finished;  // UTC, as the manifest writes times
  long long durationMs = -1;      // -1: unknown
  int items = 0;
  int duplicates = 0;
  std::vector<int> pagesWithoutItems;
  std::vector<int> verificationPages;  // pages the site first showed its verification page for
  std::optional<long long> totalPages;  // the most any page reported
};

struct ReportCharts {
  std::string prices;     // SVG, or "" when no item has a price
  std::string locations;  // SVG, or "" when no item has sales and a location
  int pricedItems = 0;    // items in the histogram
  int locatedItems = 0;   // items in the bar chart
};

// `columns` in order; each item a JSON object (items.jsonl lines). Texts
// from the pages are escaped; only http and https addresses become links.
std::string reportHtml(const ReportSummary& summary, const ReportCharts& charts,
                       const std::vector<std::string>& columns, const std::vector<nlohmann::ordered_json>& items);

}  // namespace controller
