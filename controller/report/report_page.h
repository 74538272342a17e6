// The HTML of a job's report: one self-contained page (styles, the tables'
// scripts and the charts inline), nothing loaded from anywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controller/report/item_groups.h"
#include "controller/report/job_progress.h"
#include "controller/report/price_statistics.h"

namespace controller {

struct ReportSummary {
  std::string folder;
  std::string search;             // the address of page 1
  JobProgress progress;           // pages taken of those asked for, and why the job ended
  std::string started, finished;  // UTC, as the manifest writes times
  long long durationMs = -1;      // -1: unknown
  int items = 0;
  int duplicates = 0;
  std::vector<int> pagesWithoutItems;
  std::vector<int> verificationPages;  // pages the site first showed its verification page for
  std::optional<long long> totalPages;  // the most any page's pager reported
};

// What the report draws; each item counted once (duplicates left out).
struct ReportFigures {
  PriceStatistics prices;
  int priceDecimals = 0;  // the most the listing writes its prices with
  std::string priceChart, priceChartNarrow;  // SVG, or "" when no item has a price
  std::vector<ItemGroup> shops;
  std::vector<ItemGroup> locations;
  std::string locationItems, locationItemsNarrow;  // SVG, or "" when no item has a location
  std::string locationSales, locationSalesNarrow;  // SVG, or "" when none of them has sales
};

// `columns` in order; each item a JSON object (items.jsonl lines). Texts
// from the pages are escaped; only http and https addresses become links.
std::string reportHtml(const ReportSummary& summary, const ReportFigures& figures,
                       const std::vector<std::string>& columns, const std::vector<nlohmann::ordered_json>& items);

}  // namespace controller
