// What one listing page yielded, and how its manifest line tells it.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace controller {

struct PageItemCounts {
  int items = 0;
  int newItems = 0;    // ids not seen on an earlier page, and items without an id
  int duplicates = 0;  // ids seen before
  std::optional<long long> totalPages;  // what the page's pager reports
};

// The anomaly of a listing page that yielded no items.
inline constexpr const char* kNoItemsAnomaly = "no items";

// The anomaly of a manifest line that records a verification page shown in
// place of a listing page; such a line is no page of the job.
inline constexpr const char* kVerificationAnomaly = "verification";

// Sets "items", "new_items", "duplicates", "total_pages" (when the page
// reports it) and "anomaly": "no items" (when it yielded none) on a manifest
// line, replacing those of an earlier extraction.
void setItemCounts(nlohmann::ordered_json& line, const PageItemCounts& counts);

}  // namespace controller
