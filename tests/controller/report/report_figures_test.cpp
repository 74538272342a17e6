// The report's figures: price statistics, numbers as the listing writes
// them, round axis steps, groups of items, and the job's progress line when
// its record is missing or its end was never written.
#include <gtest/gtest.h>

#include <cmath>

#include "controller/report/item_groups.h"
#include "controller/report/job_progress.h"
#include "controller/report/number_display.h"
#include "controller/report/price_statistics.h"
#include "controller/report/svg_chart.h"

namespace controller {
namespace {

using Json = nlohmann::ordered_json;

TEST(PriceStatistics, QuartilesInterpolateBetweenTheNearestRanks) {
  struct Case {
    const char* name;
    std::vector<double> prices;
    PriceStatistics expected;  // count, min, lower quartile, median, mean, upper quartile, max
  };
  const Case cases[] = {
      {"one item", {395.4}, {1, 395.4, 395.4, 395.4, 395.4, 395.4, 395.4}},
      {"odd count, unsorted", {9, 1, 5, 3, 7}, {5, 1, 3, 5, 5, 7, 9}},
      {"even count: the median halves the middle two", {4, 1, 3, 2}, {4, 1, 1.75, 2.5, 2.5, 3.25, 4}},
      {"ties", {10, 10, 10, 20}, {4, 10, 10, 10, 12.5, 12.5, 20}},
      {"all equal", {7.5, 7.5, 7.5}, {3, 7.5, 7.5, 7.5, 7.5, 7.5, 7.5}},
      {"0, 1 and 2 decimals", {12, 99.5, 395.40, 0.01}, {4, 0.01, 9.0025, 55.75, 126.7275, 173.475, 395.4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PriceStatistics s = priceStatistics(c.prices);
    EXPECT_EQ(s.count, c.expected.count);
    EXPECT_DOUBLE_EQ(s.min, c.expected.min);
    EXPECT_NEAR(s.lowerQuartile, c.expected.lowerQuartile, 1e-9);
    EXPECT_NEAR(s.median, c.expected.median, 1e-9);
    EXPECT_NEAR(s.mean, c.expected.mean, 1e-9);
    EXPECT_NEAR(s.upperQuartile, c.expected.upperQuartile, 1e-9);
    EXPECT_DOUBLE_EQ(s.max, c.expected.max);
  }
  EXPECT_EQ(priceStatistics({}).count, 0);
}

TEST(NumberDisplay, NumbersKeepTheDecimalsTheListingWrote) {
  const std::pair<const char*, std::optional<int>> written[] = {
      {"¥395.40", 2}, {"¥12", 0}, {"99.5元", 1}, {"1,299.00", 2}, {"4047人付款", 0},
      {"1.2万人付款", std::nullopt}, {"2万+人收货", std::nullopt}, {"面议", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, decimals] : written) EXPECT_EQ(writtenDecimals(text), decimals) << text;

  struct Case {
    double value;
    int fewest, most;
    const char* text;
  };
  const Case cases[] = {
      {395.4, 2, 2, "395.40"},   {12, 2, 2, "12.00"},     {1299, 2, 2, "1,299.00"}, {10.5, 0, 2, "10.5"},
      {10.666666, 0, 2, "10.67"}, {10, 0, 2, "10"},       {55.75, 1, 2, "55.75"},    {0.1 + 0.2, 1, 2, "0.3"},
      {1234567.891, 2, 2, "1,234,567.89"}, {-0.001, 2, 2, "0.00"}, {-1234.5, 1, 1, "-1,234.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimalText(c.value, c.fewest, c.most), c.text) << c.value;
  EXPECT_EQ(displayNumber(2000), "2,000");
  EXPECT_EQ(displayNumber(500000), "500,000");  // not 5e+05
  EXPECT_EQ(displayNumber(-1000000), "-1,000,000");
  EXPECT_EQ(displayNumber(1234.5), "1,234.5");
  EXPECT_EQ(displayNumber(0.0005), "0.0005");
}

TEST(ChartAxes, TicksAndBinsFollowOneTwoFiveSteps) {
  const std::pair<double, double> steps[] = {{0.7, 1}, {1, 1}, {1.1, 2}, {2.4, 5}, {19.8, 20}, {26, 50}, {0.03, 0.05}};
  for (const auto& [raw, step] : steps) EXPECT_DOUBLE_EQ(niceStep(raw), step) << raw;
  EXPECT_EQ(axisTicks(7, 4), (std::vector<double>{0, 2, 4, 6, 8}));
  EXPECT_EQ(axisTicks(2000, 5), (std::vector<double>{0, 500, 1000, 1500, 2000}));
  EXPECT_EQ(axisTicks(0.3, 3), (std::vector<double>{0, 0.1, 0.2, 0.3}));
  EXPECT_EQ(axisTicks(2, 4, 1), (std::vector<double>{0, 1, 2}));  // counts in whole steps
  // The top tick close to the most: 500,000 for 424,615, not 600,000.
  EXPECT_EQ(axisTicks(424615, 4, 1), (std::vector<double>{0, 100000, 200000, 300000, 400000, 500000}));
  EXPECT_EQ(axisTicks(21, 4, 1), (std::vector<double>{0, 5, 10, 15, 20, 25}));

  // Prices 12..250 in about 12 bins: 20 wide from 0, the top one holding 250.
  const Histogram histogram = makeHistogram({15.5, 250, 99, 12}, 12);
  EXPECT_EQ(histogram.start, 0);
  EXPECT_EQ(histogram.width, 20);
  ASSERT_EQ(histogram.counts.size(), 13u);
  EXPECT_EQ(histogram.counts[0], 2);
  EXPECT_EQ(histogram.counts[4], 1);
  EXPECT_EQ(histogram.counts[12], 1);
  // Edges on the step: 0.1-wide bins from 0.3, not 0.30000000000000004.
  const std::string svg = histogramSvg(makeHistogram({0.3, 0.35, 1.2}, 9), "¥", "price", {.width = 760, .className = ""});
  EXPECT_NE(svg.find("data-from=\"0.3\""), std::string::npos) << svg;
  EXPECT_EQ(svg.find("data-from=\"0.2\""), std::string::npos) << svg;
  EXPECT_NE(svg.find(">¥1.2</text>"), std::string::npos) << "the last edge is labelled";
  EXPECT_EQ(svg.find("000000"), std::string::npos) << svg;
}

TEST(ItemGroups, EachItemCountsOnceAndTheMostSalesComeFirst) {
  const std::vector<Json> items = {
      {{"shop", "甲店"}, {"price_value", 10}, {"sales_value", 5}, {"duplicate_of_page", nullptr}},
      {{"shop", "乙店"}, {"price_value", 30}, {"sales_value", 100}, {"duplicate_of_page", nullptr}},
      {{"shop", "甲店"}, {"price_value", 20}, {"sales_value", 5}, {"duplicate_of_page", nullptr}},
      {{"shop", "乙店"}, {"price_value", 30}, {"sales_value", 100}, {"duplicate_of_page", 1}},  // seen before
      {{"shop", "丙店"}, {"price_value", nullptr}, {"sales_value", nullptr}, {"duplicate_of_page", nullptr}},
      {{"shop", "丁店"}, {"price_value", 8}, {"sales_value", 5}, {"duplicate_of_page", nullptr}},
      {{"shop", ""}, {"price_value", 1}, {"sales_value", 0}, {"duplicate_of_page", nullptr}},
      {{"title", "no shop field"}},
  };
  const std::vector<ItemGroup> shops = groupItems(items, "shop");
  ASSERT_EQ(shops.size(), 5u);
  EXPECT_EQ(shops[0].name, "乙店");
  EXPECT_EQ(shops[0].items, 1);
  EXPECT_EQ(shops[0].sales, 100);
  EXPECT_EQ(shops[1].name, "甲店");  // ties 丁店 on sales, has more items
  EXPECT_EQ(shops[1].items, 2);
  EXPECT_EQ(shops[1].medianPrice, 15);
  EXPECT_EQ(shops[2].name, "丁店");
  EXPECT_EQ(shops[3].name, "(none)");
  EXPECT_EQ(shops[4].name, "丙店");
  EXPECT_FALSE(shops[4].medianPrice);
  EXPECT_EQ(shops[4].itemsWithSales, 0);
}

// Folders the real jobs write are read in the jobs' tests; here what only a
// kill or an older controller leaves.
TEST(JobProgress, AFolderWithoutAnEndSaysWhatItsManifestShows) {
  const std::vector<Json> wall = {{{"page", 1}, {"file", "page-001.html"}},
                                  {{"page", 2}, {"anomaly", "verification"}, {"file", "extra-001.html"}}};
  JobRecord started;
  started.pagesAsked = 3;
  JobProgress killed = jobProgress(wall, started);
  EXPECT_TRUE(killed.incomplete);
  EXPECT_EQ(killed.text, "1 of 3 pages asked for; the job has not written its end (it is still running, or was "
                         "stopped by a kill); it waited at a verification page before page 2");
  JobProgress old = jobProgress(wall, std::nullopt);
  EXPECT_FALSE(old.pagesAsked);
  EXPECT_EQ(old.text, "1 page; ended: verification page before page 2 not solved");
  const std::vector<Json> ended = {{{"page", 1}}, {{"page", 2}, {"end_of_listing", true}}};
  EXPECT_EQ(jobProgress(ended, std::nullopt).text, "2 pages: the listing has only 2 pages");
  EXPECT_FALSE(jobProgress(ended, std::nullopt).incomplete);
  EXPECT_EQ(jobProgress({{{"page", 1}}}, std::nullopt).text, "1 page (the number asked for is not recorded)");
}

}  // namespace
}  // namespace controller
