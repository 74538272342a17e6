// Rules files: the shared form read as written, and every fault refused
// with the key or field and the selector named.
#include "controller/items/extraction_rules.h"
#include "base/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace controller {
namespace {

TEST(ExtractionRules, TheSharedFormReadsAsWritten) {
  const char* text = R"({
    "item": "div.item",
    "fields": {
      "id": "@data-id",
      "title": "a.title",
      "url": "a.title@href",
      "price": ".price",
      "sales": ".deal",
      "shop_url": " .shop a @ href ",
      "mail": "a[href*='@']"
    },
    "numbers": ["price", "sales"],
    "total_pages": ".pager .total"
  })";
  const StatusOr<ExtractionRules> parsed = parseExtractionRules(text, "mine.json");
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  const ExtractionRules& rules = *parsed;
  EXPECT_EQ(rules.source, "mine.json");
  EXPECT_EQ(rules.item.text(), "div.item");
  EXPECT_EQ(rules.totalPages.text(), ".pager .total");
  struct Expected {
    const char* name;
    const char* selector;  // "" for the item itself
    const char* attribute;
    bool number;
    bool url;
  };
  const Expected expected[] = {
      {"id", "", "data-id", false, false},          {"title", "a.title", "", false, false},
      {"url", "a.title", "href", false, true},      {"price", ".price", "", true, false},
      {"sales", ".deal", "", true, false},          {"shop_url", ".shop a", "href", false, true},
      {"mail", "a[href*='@']", "", false, false},  // an "@" inside brackets belongs to the selector
  };
  ASSERT_EQ(rules.fields.size(), std::size(expected));
  for (size_t i = 0; i < rules.fields.size(); ++i) {
    const FieldRule& field = rules.fields[i];
    SCOPED_TRACE(field.name);
    EXPECT_EQ(field.name, expected[i].name);  // in the file's order
    EXPECT_EQ(field.selector.valid() ? field.selector.text() : "", expected[i].selector);
    EXPECT_EQ(field.attribute, expected[i].attribute);
    EXPECT_EQ(field.number, expected[i].number);
    EXPECT_EQ(field.url, expected[i].url);
  }
  EXPECT_EQ(rules.idField, 0);

  const StatusOr<ExtractionRules> small = parseExtractionRules(R"({"item": "li", "fields": {"t": "a"}})", "m");
  ASSERT_TRUE(small.ok()) << small.status().message();
  const ExtractionRules& minimal = *small;
  EXPECT_EQ(minimal.fields.size(), 1u);
  EXPECT_FALSE(minimal.totalPages.valid());
  EXPECT_EQ(minimal.idField, -1);
}

TEST(ExtractionRules, TheBuiltInRulesAreTheSimulatorsAndValid) {
  const ExtractionRules& rules = builtInRules();
  EXPECT_EQ(rules.source, kBuiltInRulesName);
  ASSERT_TRUE(rules.item.valid());
  std::vector<std::string> names;
  for (const FieldRule& field : rules.fields) names.push_back(field.name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "title", "url", "price", "sales", "location", "shop"}));
  EXPECT_TRUE(rules.totalPages.valid());
}

TEST(ExtractionRules, FaultsAreRefusedNamingTheFieldAndTheSelector) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {R"({"item": "div.item", )", "rules r.json: not valid JSON: parse error at line 1, column 22: syntax error while parsing object key - unexpected end of input; expected string literal"},
      {R"({"item": "div", "numbers": [1e999]})", "rules r.json: not valid JSON: number overflow parsing '1e999'"},
      {R"(["div.item"])", "rules r.json: must hold one JSON object with \"item\" and \"fields\""},
      {R"({"fields": {"title": "a"}})", "rules r.json: no \"item\" selector"},
      {R"({"item": "div", "fields": {}})",
       "rules r.json: no fields: \"fields\" must name at least one, such as {\"title\": \"a\"}"},
      {R"({"item": "div"})", "rules r.json: no fields: \"fields\" must name at least one, such as {\"title\": \"a\"}"},
      {R"({"item": 3})", "rules r.json: \"item\" must be a selector text"},
      {R"({"item": "div.item["})", "rules r.json: \"item\": the selector \"div.item[\" is not usable: '[' is not closed"},
      {R"({"item": "div", "fields": {"price": ".pr[ice"}})",
       "rules r.json: field \"price\": the selector \".pr[ice\" is not usable: '[' is not closed"},
      {R"({"item": "div", "fields": {"title": "a::before"}})",
       "rules r.json: field \"title\": the selector \"a::before\" is not usable: a pseudo-element selects no element"},
      {R"({"item": "div", "fields": {"url": "a.title@href@"}})",
       "rules r.json: field \"url\": \"a.title@href@\" names no attribute after \"@\""},
      {R"({"item": "div", "fields": {"url": "a.title@"}})",
       "rules r.json: field \"url\": \"a.title@\" names no attribute after \"@\""},
      {R"({"item": "div", "fields": {"id": "@"}})", "rules r.json: field \"id\": \"@\" names no attribute after \"@\""},
      {R"({"item": "div", "fields": {"title": ""}})",
       "rules r.json: field \"title\": the selector \"\" is not usable: an empty selector"},
      {R"({"item": "div", "fields": {"title": ["a"]}})",
       "rules r.json: field \"title\" must be a text: \"SELECTOR\", \"SELECTOR@ATTR\" or \"@ATTR\""},
      {R"({"item": "div", "fields": {"page": "a"}})",
       "rules r.json: field \"page\": the name is taken by a column of its own"},
      {R"({"item": "div", "fields": ["a"]})", "rules r.json: \"fields\" must be an object of field names and selectors"},
      {R"({"item": "div", "fields": {"price": "b"}, "numbers": ["prize"]})",
       "rules r.json: \"numbers\": \"prize\" is not one of the fields"},
      {R"({"item": "div", "fields": {"price": "b"}, "numbers": "price"})",
       "rules r.json: \"numbers\" must be a list of field names"},
      {R"({"item": "div", "fields": {"price": "b", "price_value": "i"}, "numbers": ["price"]})",
       "rules r.json: field \"price_value\": the name is taken by the number of field \"price\""},
      {R"({"item": "div", "fields": {"t": "a"}, "total_pages": ".pager >"})",
       "rules r.json: \"total_pages\": the selector \".pager >\" is not usable: not a valid selector"},
      {R"({"item": "div", "totl_pages": ".total"})",
       "rules r.json: unknown key \"totl_pages\" (item, fields, numbers, total_pages)"},
  };
  for (const Case& c : cases) {
    const StatusOr<ExtractionRules> parsed = parseExtractionRules(c.json, "r.json");
    EXPECT_EQ(parsed.status().kind(), StatusKind::kUsage) << c.json;
    EXPECT_EQ(parsed.status().message(), c.error) << c.json;
  }
}

TEST(ExtractionRules, FilesThatCannotBeReadAreNamed) {
  const base::TemporaryFolder temporary("rules-test");
  const std::filesystem::path dir = temporary.path();
  ASSERT_TRUE(temporary.made());
  EXPECT_EQ(loadExtractionRules((dir / "missing.json").string()).status().message(),
            "rules " + (dir / "missing.json").string() + ": no such file");
  EXPECT_EQ(loadExtractionRules(dir.string()).status().message(), "rules " + dir.string() + ": not a file");
  std::ofstream(dir / "good.json") << R"({"item": ".item", "fields": {"title": "a"}})";
  const StatusOr<ExtractionRules> good = loadExtractionRules((dir / "good.json").string());
  ASSERT_TRUE(good.ok()) << good.status().message();
  EXPECT_EQ(good->source, (dir / "good.json").string());
}

}  // namespace
}  // namespace controller
