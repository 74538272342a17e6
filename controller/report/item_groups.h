// The items of a job grouped by the text of one field (shop, location):
// how many items each group holds, their median price and their sales.
// Each item counts once: a listing seen again on a later page (it has a
// "duplicate_of_page") is the same one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace controller {

struct ItemGroup {
  std::string name;                   // the field's text; "(none)" for an empty one
  int items = 0;
  std::optional<double> medianPrice;  // of the items with a "price_value"
  double sales = 0;                   // the sum of "sales_value"
  int itemsWithSales = 0;
};

// True for an item that repeats one of an earlier page.
bool isDuplicateItem(const nlohmann::ordered_json& item);

// The groups by `field` (items without the field left out), most sales
// first, then most items, then by name.
std::vector<ItemGroup> groupItems(const std::vector<nlohmann::ordered_json>& items, const std::string& field);

}  // namespace controller
