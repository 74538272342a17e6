#include "controller/report/item_groups.h"

#include <algorithm>
#include <map>

#include "controller/report/price_statistics.h"

namespace controller {

bool isDuplicateItem(const nlohmann::ordered_json& item) {
  auto duplicate = item.find("duplicate_of_page");
  return duplicate != item.end() && !duplicate->is_null();
}

std::vector<ItemGroup> groupItems(const std::vector<nlohmann::ordered_json>& items, const std::string& field) {
  std::map<std::string, ItemGroup> groups;
  std::map<std::string, std::vector<double>> prices;
  for (const nlohmann::ordered_json& item : items) {
    if (!item.is_object() || isDuplicateItem(item)) continue;
    auto value = item.find(field);
    if (value == item.end() || !value->is_string()) continue;
    const std::string name = value->get<std::string>().empty() ? "(none)" : value->get<std::string>();
    ItemGroup& group = groups[name];
    group.name = name;
    ++group.items;
    if (auto price = item.find("price_value"); price != item.end() && price->is_number())
      prices[name].push_back(price->get<double>());
    if (auto sales = item.find("sales_value"); sales != item.end() && sales->is_number()) {
      group.sales += sales->get<double>();
      ++group.itemsWithSales;
    }
  }
  std::vector<ItemGroup> sorted;
  for (auto& [name, group] : groups) {
    auto found = prices.find(name);
    if (found != prices.end()) group.medianPrice = priceStatistics(found->second).median;
    sorted.push_back(std::move(group));
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const ItemGroup& a, const ItemGroup& b) {
    if (a.sales != b.sales) return a.sales > b.sales;
    return a.items > b.items;  // names in order from the map
  });
  return sorted;
}

}  // namespace controller
