#include "controller/items/item_record.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace controller {
namespace {

using Json = nlohmann::ordered_json;

// Whole numbers as JSON integers (12000, not 12000.0).
Json numberJson(const std::optional<double>& number) {
  if (!number) return nullptr;
  double value = *number;
  if (std::floor(value) == value && std::fabs(value) < 9e15) return static_cast<long long>(value);
  return value;
}

}  // namespace

std::vector<std::string> itemColumns(const ExtractionRules& rules) {
  std::vector<std::string> columns = {"page", "position"};
  for (const FieldRule& field : rules.fields) {
    columns.push_back(field.name);
    if (field.number) columns.push_back(field.name + "_value");
  }
  columns.push_back("duplicate_of_page");
  return columns;
}

std::string itemJsonLine(const ExtractionRules& rules, const ItemRecord& record) {
  Json line = {{"page", record.page}, {"position", record.position}};
  for (size_t i = 0; i < rules.fields.size(); ++i) {
    const FieldRule& field = rules.fields[i];
    line[field.name] = i < record.item.values.size() ? record.item.values[i] : std::string();
    if (field.number) line[field.name + "_value"] = numberJson(i < record.item.numbers.size() ? record.item.numbers[i] : std::nullopt);
  }
  line["duplicate_of_page"] = record.duplicateOfPage ? Json(*record.duplicateOfPage) : Json(nullptr);
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<ItemRecord> pageItemRecords(const ExtractionRules& rules, int page, std::vector<ExtractedItem> items,
                                        FirstSeenIds* seen) {
  std::vector<ItemRecord> records;
  records.reserve(items.size());
  for (ExtractedItem& item : items) {
    ItemRecord record;
    record.page = page;
    record.position = static_cast<int>(records.size()) + 1;
    if (seen && rules.idField >= 0) {
      record.duplicateOfPage = seen->see(item.values[static_cast<size_t>(rules.idField)], page);
    }
    record.item = std::move(item);
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<int> FirstSeenIds::see(const std::string& id, int page) {
  if (id.empty()) return std::nullopt;
  auto [it, inserted] = pages_.try_emplace(id, page);
  if (inserted) return std::nullopt;
  return it->second;
}

}  // namespace controller
