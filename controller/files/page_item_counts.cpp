#include "controller/files/page_item_counts.h"

#include <nlohmann/json.hpp>

namespace controller {

void setItemCounts(nlohmann::ordered_json& line, const PageItemCounts& counts) {
  line["items"] = counts.items;
  line["new_items"] = counts.newItems;
  line["duplicates"] = counts.duplicates;
  if (counts.totalPages) line["total_pages"] = *counts.totalPages;
  else line.erase("total_pages");
  if (counts.items == 0) line["anomaly"] = kNoItemsAnomaly;
  else line.erase("anomaly");
}

}  // namespace controller
