// The listings' clock: epoch 0 is the market that never changes; later
// epochs move prices and send items away for three epochs in a row, the
// same for every reader; the served pages are those the generator says; the
// mark-up and verification knobs of an epoch hold for that epoch only.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "controller/items/extraction_rules.h"
#include "controller/items/item_extractor.h"
#include "controller/items/page_marks.h"
#include "base/codepage.h"
#include "tests/marketsim/http_test_client.h"
#include "tests/marketsim/running_market.h"

namespace marketsim {
namespace {

using testing::HttpTestClient;
using testing::RunningMarket;
using testing::httpGet;

std::map<std::string, long> pricesOf(const MarketOptions& options, int epoch, int pages) {
  std::map<std::string, long> prices;
  for (int page = 1; page <= pages; ++page) {
    for (const ListingItem& item : listingItems(listingViewFor(options, "q=abc&page=" + std::to_string(page), epoch)))
      prices[item.id] = item.priceCents;
  }
  return prices;
}

TEST(MarketEpochs, PricesMoveAndItemsLeaveForThreeEpochsThenComeBack) {
  MarketOptions options;
  options.totalPages = 3;
  const int kEpochs = 12;
  std::vector<std::map<std::string, long>> epochs;
  for (int epoch = 0; epoch <= kEpochs; ++epoch) epochs.push_back(pricesOf(options, epoch, 3));
  EXPECT_EQ(listingItems(listingViewFor(options, "q=abc&page=2", 0)).front().price,
            listingItems(listingViewFor(options, "q=abc&page=2")).front().price)
      << "epoch 0 is the market without a clock";
  EXPECT_EQ(pricesOf(options, 5, 3), epochs[5]) << "an epoch is the same for every reader";

  int moved = 0, rose = 0, newcomers = 0;
  std::map<std::string, std::vector<int>> absences;  // item of epoch 1 -> epochs it is missing
  for (int epoch = 1; epoch <= kEpochs; ++epoch) {
    for (const auto& [id, cents] : epochs[epoch]) {
      if (!epochs[0].count(id)) {
        ++newcomers;
        continue;
      }
      if (cents != epochs[0].at(id)) ++moved;
      if (cents > epochs[0].at(id)) ++rose;
    }
    for (const auto& [id, cents] : epochs[0])
      if (!epochs[epoch].count(id)) absences[id].push_back(epoch);
  }
  EXPECT_GT(moved, 20);
  EXPECT_GT(rose, 5);
  EXPECT_GT(newcomers, 10);
  ASSERT_FALSE(absences.empty());
  int cameBack = 0;
  for (const auto& [id, missing] : absences) {
    SCOPED_TRACE(id);
    // Runs of missing epochs are three long (cut at the ends of the range).
    size_t start = 0;
    for (size_t i = 1; i <= missing.size(); ++i) {
      if (i < missing.size() && missing[i] == missing[i - 1] + 1) continue;
      const int length = static_cast<int>(i - start);
      const bool cut = missing[start] == 1 || missing[i - 1] == kEpochs;
      if (!cut) {
        EXPECT_EQ(length % 3, 0);
      }
      if (missing[i - 1] < kEpochs) ++cameBack;
      start = i;
    }
  }
  EXPECT_GT(cameBack, 3);
  options.variant = 7;
  EXPECT_NE(pricesOf(options, 4, 3), epochs[4]) << "another variant is another market";
}

TEST(MarketEpochs, TheServedPageFollowsTheClockAndEpochKnobs) {
  MarketOptions options;
  options.totalPages = 3;
  parsePageSet("3", options.otherMarkupEpochs);
  parsePageSet("4", options.wallEpochs);
  RunningMarket market(options);
  ASSERT_TRUE(market.listening());
  const std::string cookie = market.logIn();
  auto served = [&](const std::string& target) {
    const std::string html = httpGet(market.port(), target, cookie).body;
    controller::ItemExtractor extractor(controller::builtInRules());
    std::vector<std::string> ids;
    for (const auto& item : extractor.extract(html, "http://127.0.0.1/").items) ids.push_back(item.values.at(0));
    return std::make_pair(html, ids);
  };
  auto truth = [&](int epoch) {
    std::vector<std::string> ids;
    for (const ListingItem& item : listingItems(listingViewFor(options, "q=abc&page=2", epoch))) ids.push_back(item.id);
    return ids;
  };
  EXPECT_EQ(served("/search?q=abc&page=2").second, truth(0));

  auto setEpoch = [&](const std::string& body) {
    HttpTestClient clock(market.port());
    return clock.request("POST", "/sim/epoch", "", body).status;
  };
  EXPECT_EQ(setEpoch("epoch=2"), 200);
  EXPECT_EQ(httpGet(market.port(), "/sim/epoch").body, "{\"epoch\":2}");
  EXPECT_EQ(setEpoch("epoch=two"), 400);
  const auto [page2, ids2] = served("/search?q=abc&page=2");
  EXPECT_EQ(ids2, truth(2));
  EXPECT_NE(truth(2), truth(0));
  EXPECT_EQ(base::ansiToUtf8(controller::nextPageHref(base::utf8ToAnsi(page2))), "/search?q=abc&page=3")
      << "the clock's pages link without an epoch";
  const auto [asked, askedIds] = served("/search?q=abc&page=2&epoch=5");
  EXPECT_EQ(askedIds, truth(5)) << "a query's epoch wins over the clock";
  EXPECT_EQ(base::ansiToUtf8(controller::nextPageHref(base::utf8ToAnsi(asked))), "/search?q=abc&page=3&epoch=5");

  // Epoch 3: the listing is there, with its pager, in a mark-up the rules miss.
  const auto [other, none] = served("/search?q=abc&page=2&epoch=3");
  EXPECT_TRUE(none.empty());
  EXPECT_NE(other.find("li class=\"goods\""), std::string::npos);
  EXPECT_EQ(controller::currentPageMark(base::utf8ToAnsi(other)), "2");
  // Epoch 4: every page first shows the verification page, until solved.
  EXPECT_EQ(setEpoch("epoch=4"), 200);
  const auto [wall, walled] = served("/search?q=abc&page=1");
  EXPECT_NE(wall.find("id=\"nc_track\""), std::string::npos);
  EXPECT_TRUE(walled.empty());
  HttpTestClient solver(market.port());
  EXPECT_EQ(solver.request("POST", "/verify/slide", cookie, "page=1").status, 200);
  EXPECT_EQ(served("/search?q=abc&page=1").second.size(), 44u);
  EXPECT_EQ(setEpoch("epoch=5"), 200);
  EXPECT_EQ(served("/search?q=abc&page=1").second.size(), 44u) << "the wall was epoch 4's";
}

}  // namespace
}  // namespace marketsim
