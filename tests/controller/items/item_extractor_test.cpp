// Items out of a page by the rules: each value form, numbers as the site
// writes them, absolute addresses, the reported page count, and pages that
// are broken or huge.
#include "controller/items/item_extractor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "controller/items/listing_numbers.h"

namespace controller {
namespace {

ExtractionRules rulesFrom(const char* json) {
  StatusOr<ExtractionRules> rules = parseExtractionRules(json, "test");
  EXPECT_TRUE(rules.ok()) << rules.status().message();
  return rules.ok() ? *std::move(rules) : ExtractionRules{};
}

const char kRules[] = R"({
  "item": "div.item",
  "fields": {"id": "@data-id", "title": "a.title", "url": "a.title@href", "img_url": "img@data-src",
             "price": ".price", "sales": ".deal", "shop": ".shop"},
  "numbers": ["price", "sales"],
  "total_pages": ".pager .total"
})";

const char kPage[] = R"(<div id="list">
  <div class="item" data-id="5001"><a class="title" href="/item.htm?id=5001&amp;ns=1"> 连衣裙
      <b>新款</b> </a><img data-src="//img.example.com/1.jpg"><span class="price">¥222.89</span>
    <span class="deal">4047人付款</span><span class="shop">小明的店</span></div>
  <div class="item" data-id="5002"><a class="title" href="https://other.example/x">运动鞋</a>
    <span class="price">¥1,299.00</span><span class="deal">1.2万人付款</span></div>
  <div class="item"><a class="title" href="../up.htm">无编号</a><span class="price">面议</span></div>
</div><div class="pager"><span class="total">共 17 页</span></div>)";

TEST(ItemExtractor, EachValueFormReadsItsPartOfTheItem) {
  const ExtractionRules rules = rulesFrom(kRules);
  ItemExtractor extractor(rules);
  PageExtraction page = extractor.extract(kPage, "https://s.example.com/search/list?q=1&page=2");
  ASSERT_TRUE(page.parsed);
  ASSERT_EQ(page.items.size(), 3u);
  using Values = std::vector<std::string>;
  EXPECT_EQ(page.items[0].values, (Values{"5001", "连衣裙 新款", "https://s.example.com/item.htm?id=5001&ns=1",
                                          "https://img.example.com/1.jpg", "¥222.89", "4047人付款", "小明的店"}));
  // No match gives an empty value; an absolute href stays as it is.
  EXPECT_EQ(page.items[1].values, (Values{"5002", "运动鞋", "https://other.example/x", "", "¥1,299.00", "1.2万人付款", ""}));
  // An item without an id is kept.
  EXPECT_EQ(page.items[2].values, (Values{"", "无编号", "https://s.example.com/up.htm", "", "面议", "", ""}));

  auto number = [&](size_t item, size_t field) { return page.items[item].numbers[field]; };
  EXPECT_EQ(number(0, 4), 222.89);
  EXPECT_EQ(number(0, 5), 4047);
  EXPECT_EQ(number(1, 4), 1299);
  EXPECT_EQ(number(1, 5), 12000);
  EXPECT_EQ(number(2, 4), std::nullopt);  // "面议": no number
  EXPECT_EQ(number(2, 5), std::nullopt);  // ""
  EXPECT_EQ(number(0, 1), std::nullopt);  // title is not listed in "numbers"
  EXPECT_EQ(page.totalPages, 17);

  // The same extractor serves the next page, with nothing left of the last.
  PageExtraction next = extractor.extract("<div class=item data-id=9>x</div>", "https://s.example.com/");
  ASSERT_EQ(next.items.size(), 1u);
  EXPECT_EQ(next.items[0].values[0], "9");
  EXPECT_EQ(next.totalPages, std::nullopt);
}

TEST(NumberText, TheFirstNumberAsTheSiteWritesIt) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"¥222.89", 222.89},     {"4047人付款", 4047},       {"1.2万人付款", 12000},  {"2万+人收货", 20000},
      {"", std::nullopt},      {"面议", std::nullopt},      {"共 17 页", 17},       {"¥1,299.00", 1299},
      {"3.5 亿", 350000000},   {"1,2345", 1},               {"2-3天", 2},          {"12.", 12},
      {"0.07", 0.07},          {"¥ 59.9 - 79.9", 59.9},     {"100+人付款", 100},    {"1.23456789万", 12345.6789},
  };
  for (const Case& c : cases) EXPECT_EQ(firstNumber(c.text), c.value) << c.text;
  EXPECT_EQ(firstNumber(std::string(400, '9')), std::nullopt);  // beyond a double
  EXPECT_EQ(numberText(222.89), "222.89");
  EXPECT_EQ(numberText(12000), "12000");
}

TEST(ItemExtractor, NestedItemsAndBrokenMarkUpLoseNothing) {
  const ExtractionRules rules = rulesFrom(R"({"item": ".item", "fields": {"id": "@data-id", "title": ".t"}})");
  ItemExtractor extractor(rules);
  // An item inside another is an item of its own, in document order; the
  // outer item's first title is its own, before the inner one.
  PageExtraction nested = extractor.extract(
      "<div class=item data-id=1><p class=t>outer</p><div class=item data-id=2><p class=t>inner</p></div></div>",
      "http://h/");
  ASSERT_EQ(nested.items.size(), 2u);
  EXPECT_EQ(nested.items[0].values, (std::vector<std::string>{"1", "outer"}));
  EXPECT_EQ(nested.items[1].values, (std::vector<std::string>{"2", "inner"}));

  // Unclosed elements and a page cut short, as a truncated answer gives.
  PageExtraction cut = extractor.extract(
      "<ul><li class=item data-id=7><span class=t>七<li class=item data-id=8><p><span class=t>八", "http://h/");
  ASSERT_EQ(cut.items.size(), 2u);
  EXPECT_EQ(cut.items[0].values, (std::vector<std::string>{"7", "七"}));
  EXPECT_EQ(cut.items[1].values, (std::vector<std::string>{"8", "八"}));
}

TEST(ItemExtractor, AFiftyMegabytePageGivesEveryItem) {
  const ExtractionRules rules = rulesFrom(R"({"item": ".item", "fields": {"id": "@data-id", "price": ".p"},
                                              "numbers": ["price"]})");
  std::string page = "<script>var config = \"" + std::string(20 << 20, 'x') + "\";</script><div>";
  const std::string filler = "<span class=\"note\">" + std::string(4000, 'y') + "</span>";
  int items = 0;
  while (page.size() < (50u << 20)) {
    ++items;
    page += "<div class=\"item\" data-id=\"" + std::to_string(items) + "\">" + filler + "<b class=\"p\">¥" +
            std::to_string(items) + ".5</b></div>";
  }
  ItemExtractor extractor(rules);
  PageExtraction extraction = extractor.extract(page, "http://h/");
  ASSERT_EQ(extraction.items.size(), static_cast<size_t>(items));
  EXPECT_EQ(extraction.items.back().values[0], std::to_string(items));
  EXPECT_EQ(extraction.items.back().numbers[1], items + 0.5);
}

}  // namespace
}  // namespace controller
