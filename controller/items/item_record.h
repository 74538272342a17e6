// One item of a job as its files hold it: the page it was found on, its
// place there, its fields and numbers, and the page where its id was first
// seen when it was seen before.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/items/extraction_rules.h"
#include "controller/items/item_extractor.h"

namespace controller {

struct ItemRecord {
  int page = 0;
  int position = 0;  // 1-based on its page
  ExtractedItem item;
  std::optional<int> duplicateOfPage;
};

// The columns of items.jsonl and items.csv, in order: page, position, each
// field followed by <name>_value when it is listed in "numbers",
// duplicate_of_page.
std::vector<std::string> itemColumns(const ExtractionRules& rules);

// The item as one line of items.jsonl (without the line end): a JSON object
// with the columns as keys; numbers as JSON numbers, a missing one null.
std::string itemJsonLine(const ExtractionRules& rules, const ItemRecord& record);

class FirstSeenIds;

// The records of one page's items, in page order (positions from 1); with
// `seen` (may be null), an item whose id an earlier page showed notes that
// page, and the ids count as seen from now on.
std::vector<ItemRecord> pageItemRecords(const ExtractionRules& rules, int page, std::vector<ExtractedItem> items,
                                        FirstSeenIds* seen);

// Remembers the page on which each id was first seen. An empty id is never
// remembered and never a duplicate.
class FirstSeenIds {
 public:
  // The page where `id` was seen before this sighting on `page`, if any.
  std::optional<int> see(const std::string& id, int page);

 private:
  std::unordered_map<std::string, int> pages_;
};

}  // namespace controller
