// libFuzzer target for the extraction of items: any bytes as a page, read by
// one of a few rule sets (or, with the first byte's top bit set, any bytes
// as a rules file, then a fixed page). Nothing may crash, every text comes
// out as valid UTF-8, every item has one value per field, every number is
// finite, and each item's JSON line and CSV cells read back.
// Build and run (clang only):
//   cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build/fuzz --target extraction_fuzz
//   build/fuzz/tests/controller/fuzz/extraction_fuzz -max_total_time=60
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/codepage.h"
#include "controller/items/extraction_rules.h"
#include "controller/items/item_extractor.h"
#include "controller/items/item_record.h"
#include "controller/items/items_csv.h"

namespace {

using namespace controller;

const char* const kRuleSets[] = {
    nullptr,  // the built-in rules
    R"({"item": "li, div.item", "fields": {"id": "@id", "url": "a@href", "img_url": "img@src", "text": "*"},
        "numbers": ["text"], "total_pages": "span:last-child"})",
    R"j({"item": "div:not(.ad) > *", "fields": {"first": ":first-child", "has": "p:has(b)", "class": "@class",
        "n": "b, i, span"}, "numbers": ["first", "n"]})j",
    R"({"item": "*", "fields": {"self": "@data-x", "deep": "div div div"}})",
};

const ExtractionRules& ruleSet(size_t index) {
  static std::vector<ExtractionRules> sets = [] {
    std::vector<ExtractionRules> all;
    for (const char* json : kRuleSets) {
      if (json == nullptr) {
        all.push_back(builtInRules());
        continue;
      }
      StatusOr<ExtractionRules> rules = parseExtractionRules(json, "fuzz");
      if (!rules.ok()) std::abort();
      all.push_back(*std::move(rules));
    }
    return all;
  }();
  return sets[index % sets.size()];
}

void check(const ExtractionRules& rules, std::string_view html, std::string_view url) {
  ItemExtractor extractor(rules);
  PageExtraction page = extractor.extract(html, url);
  if (!page.parsed) std::abort();
  int position = 0;
  for (ExtractedItem& item : page.items) {
    if (item.values.size() != rules.fields.size() || item.numbers.size() != rules.fields.size()) std::abort();
    for (size_t i = 0; i < item.values.size(); ++i) {
      if (base::validUtf8(item.values[i]) != item.values[i]) std::abort();
      if (item.numbers[i] && !std::isfinite(*item.numbers[i])) std::abort();
      if (item.numbers[i] && !rules.fields[i].number) std::abort();
      csvCell(item.values[i]);
      csvTextCell(item.values[i]);
    }
    ItemRecord record{1, ++position, std::move(item), std::nullopt};
    if (!nlohmann::ordered_json::parse(itemJsonLine(rules, record), nullptr, false).is_object()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 0x80) {
    const StatusOr<ExtractionRules> rules = parseExtractionRules(rest, "fuzz");
    if (rules.ok()) {
      check(*rules, "<div class=item data-id=1><a href='/x'>¥1.5万</a><p><b>2</b></p></div><ul><li>3</li></ul>",
            "http://h/p?q=1");
    } else if (rules.status().message().empty()) {
      std::abort();
    }
    return 0;
  }
  check(ruleSet(data[0]), rest, data[0] & 0x40 ? "not a url" : "https://s.example.com/search/list?q=1#top");
  return 0;
}
