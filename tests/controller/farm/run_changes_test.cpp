// A watch's rules over sequences of runs, as pure functions: which runs are
// complete, and which changes each complete run raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "controller/farm/watch/alert_rules.h"
#include "controller/farm/watch/run_changes.h"

namespace controller::farm {
namespace {

// A run as id -> price (a negative price: the item shows no price).
using Prices = std::map<std::string, double>;

std::vector<Observation> observations(const Prices& run) {
  std::vector<Observation> items;
  int position = 0;
  for (const auto& [id, price] : run) {
    Observation item;
    item.itemId = id;
    if (price >= 0) item.price = price;
    item.page = 1;
    item.position = ++position;
    item.title = "item " + id;
    item.url = "http://127.0.0.1/item.htm?id=" + id;
    items.push_back(item);
  }
  return items;
}

// "new a", "price_drop b 100->85", "below c 180" (the alerted ones marked "!").
std::string describe(const Change& change) {
  std::string text = std::string(change.alerted ? "!" : "") + changeKindName(change.kind) + " " + change.itemId;
  if ((change.kind == ChangeKind::kPriceDrop || change.kind == ChangeKind::kPriceRise) && change.oldPrice &&
      change.newPrice) {
    text += " " + std::to_string(static_cast<int>(*change.oldPrice)) + "->" +
            std::to_string(static_cast<int>(*change.newPrice));
  }
  return text;
}

// Feeds the runs in order and returns each run's changes.
std::vector<std::vector<std::string>> replay(const std::string& alerts, const std::vector<Prices>& runs,
                                             const std::string& minChange = "", bool quietFirst = true) {
  WatchRules rules;
  const StatusOr<std::vector<AlertRule>> parsed = parseAlertRules(alerts);
  EXPECT_EQ(parsed.status().toString(), "ok");
  rules.alerts = parsed.value_or({});
  if (!minChange.empty()) {
    const StatusOr<MinChange> change = parseMinChange(minChange);
    EXPECT_EQ(change.status().toString(), "ok");
    rules.minChange = change.value_or({});
  }
  rules.quietFirst = quietFirst;
  std::vector<ItemState> state;
  std::vector<std::vector<std::string>> result;
  long long runId = 100;
  for (const Prices& run : runs) {
    RunComparison comparison = compareRun(rules, runId == 100, state, observations(run), runId);
    std::vector<std::string> changes;
    for (const Change& change : comparison.changes) changes.push_back(describe(change));
    std::sort(changes.begin(), changes.end());
    result.push_back(changes);
    state = comparison.states;
    ++runId;
  }
  return result;
}

using Changes = std::vector<std::vector<std::string>>;

TEST(RunChanges, FirstRunIsQuietThenNewGoneAndBackFollowTheRuns) {
  const std::vector<Prices> runs = {
      {{"a", 10}, {"b", 20}, {"c", 30}},  // baseline
      {{"a", 10}, {"b", 20}, {"d", 40}},  // c missed once, d new
      {{"a", 10}, {"d", 40}},             // c gone after two, b missed once
      {{"a", 10}, {"b", 20}, {"d", 40}},  // b back before it was gone: nothing
      {{"a", 10}, {"b", 20}, {"c", 30}},  // c back, d missed once
      {{"a", 10}, {"b", 20}, {"c", 30}},  // d gone
      {{"a", 10}, {"b", 20}, {"c", 30}},  // nothing more about d
  };
  EXPECT_EQ(replay("new,gone,back", runs),
            (Changes{{}, {"!new d"}, {"!gone c"}, {}, {"!back c"}, {"!gone d"}, {}}));
  // Kinds not listed are recorded, not alerted.
  EXPECT_EQ(replay("gone", runs), (Changes{{}, {"new d"}, {"!gone c"}, {}, {"back c"}, {"!gone d"}, {}}));
  EXPECT_EQ(replay("new", {{{"a", 1}}, {{"a", 1}, {"b", 2}}}, "", false), (Changes{{"!new a"}, {"!new b"}}))
      << "a watch that wants its first run's items";
}

TEST(RunChanges, PriceMovesPassTheLeastChangeAndTheRulesOwnThreshold) {
  const std::vector<Prices> runs = {{{"a", 100}, {"b", 100}}, {{"a", 95}, {"b", 120}}, {{"a", 80}, {"b", 120}},
                                 {{"a", 80}, {"b", -1}},   {{"a", 80}, {"b", 90}}};
  EXPECT_EQ(replay("price_drop,price_rise", runs),
            (Changes{{}, {"!price_drop a 100->95", "!price_rise b 100->120"}, {"!price_drop a 95->80"}, {},
                     {"!price_drop b 120->90"}}));
  EXPECT_EQ(replay("price_drop,price_rise", runs, "10%"),
            (Changes{{}, {"!price_rise b 100->120"}, {"!price_drop a 95->80"}, {}, {"!price_drop b 120->90"}}));
  EXPECT_EQ(replay("price_drop:20%,price_rise", runs, "10"),
            (Changes{{}, {"!price_rise b 100->120"}, {"price_drop a 95->80"}, {}, {"!price_drop b 120->90"}}))
      << "an amount of 10 as the least change; drops alerted from 20%";
  EXPECT_EQ(replay("price_drop:12", runs),
            (Changes{{}, {"price_drop a 100->95", "price_rise b 100->120"}, {"!price_drop a 95->80"}, {},
                     {"!price_drop b 120->90"}}));
}

TEST(RunChanges, LinesFireOnEachCrossingNeverWhileThePriceStaysPast) {
  // a: 250 180 170 210 -- 190 150 ; c comes in below the line.
  const std::vector<Prices> runs = {{{"a", 250}},          {{"a", 180}},           {{"a", 170}, {"c", 100}},
                                 {{"a", 210}, {"c", 90}}, {{"a", -1}, {"c", 90}}, {{"a", 190}, {"c", 250}},
                                 {{"a", 150}, {"c", 150}}};
  Changes alerted = replay("below:199,above:200", runs);
  for (auto& changes : alerted)
    changes.erase(std::remove_if(changes.begin(), changes.end(), [](const std::string& c) { return c[0] != '!'; }),
                  changes.end());
  EXPECT_EQ(alerted, (Changes{{}, {"!below a"}, {}, {"!above a"}, {}, {"!above c", "!below a"}, {"!below c"}}));
}

TEST(RunChanges, HistoryKeepsFirstLastLowestHighestAndRunsSeen) {
  WatchRules rules;
  rules.alerts = *parseAlertRules("");
  std::vector<ItemState> state;
  for (long long run = 1; run <= 4; ++run) {
    const double prices[] = {0, 50, 30, 70, 40};
    Prices items = {{"a", prices[run]}};
    if (run % 2) items["odd"] = 5;
    state = compareRun(rules, run == 1, state, observations(items), run).states;
  }
  ASSERT_EQ(state.size(), 2u);
  const ItemState& a = state[0].itemId == "a" ? state[0] : state[1];
  EXPECT_EQ(a.firstSeenRun, 1);
  EXPECT_EQ(a.lastSeenRun, 4);
  EXPECT_EQ(a.runsSeen, 4);
  EXPECT_EQ(*a.firstPrice, 50);
  EXPECT_EQ(*a.lastPrice, 40);
  EXPECT_EQ(*a.lowPrice, 30);
  EXPECT_EQ(*a.highPrice, 70);
  const ItemState& odd = state[0].itemId == "odd" ? state[0] : state[1];
  EXPECT_EQ(odd.runsSeen, 2);
  EXPECT_EQ(odd.missedRuns, 1);
  EXPECT_FALSE(odd.seenNow);
}

TEST(RunChanges, OnlyAWholeRunWithItemsIsComplete) {
  struct Case {
    const char* name;
    RunFacts facts;
    bool complete;
    ChangeKind kind;
    const char* reason;  // a part of it
  };
  auto facts = [](int stored, long long items, std::optional<long long> previous = std::nullopt) {
    RunFacts f;
    f.pagesAsked = 3;
    f.pagesStored = stored;
    f.items = items;
    f.previousItems = previous;
    return f;
  };
  RunFacts dead = facts(1, 44);
  dead.jobDead = true;
  dead.jobError = "page 2: no answer";
  RunFacts ended = facts(2, 88);
  ended.listingEnded = true;
  RunFacts walled = facts(3, 88);
  walled.verificationPages = 1;
  RunFacts emptyPage = facts(3, 88);
  emptyPage.pagesWithoutItems = {2};
  RunFacts otherMarkup = facts(3, 0, 132);
  otherMarkup.pagesWithoutItems = {1, 2, 3};
  const Case cases[] = {
      {"all pages with items", facts(3, 132, 132), true, ChangeKind::kIncomplete, ""},
      {"the job died", dead, false, ChangeKind::kIncomplete, "failed after 1 of 3 pages: page 2: no answer"},
      {"pages missing", facts(2, 88), false, ChangeKind::kIncomplete, "2 of 3 pages"},
      {"the listing ended early", ended, true, ChangeKind::kIncomplete, ""},
      {"a verification page", walled, false, ChangeKind::kIncomplete, "verification"},
      {"no items at all", otherMarkup, false, ChangeKind::kAnomaly, "no items on any of the 3 pages"},
      {"far fewer than before", facts(3, 26, 132), false, ChangeKind::kAnomaly, "less than a fifth of the 132"},
      {"a fifth is enough", facts(3, 27, 132), true, ChangeKind::kIncomplete, ""},
      {"one page without items", emptyPage, false, ChangeKind::kIncomplete, "no items on page(s) 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunVerdict verdict = judgeRun(c.facts);
    EXPECT_EQ(verdict.complete, c.complete);
    if (!c.complete) {
      EXPECT_EQ(verdict.kind, c.kind);
      EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
      EXPECT_TRUE(verdictChange(verdict).alerted);
    }
  }
}

TEST(AlertRules, TextRoundTripsAndBadRulesAreRefusedWithAReason) {
  const StatusOr<std::vector<AlertRule>> rules = parseAlertRules("new,price_drop:10%,below:199,above:1000.5,price_rise:3");
  ASSERT_EQ(rules.status().toString(), "ok");
  EXPECT_EQ(alertRulesText(*rules), "new,price_drop:10%,below:199,above:1000.5,price_rise:3");
  const StatusOr<std::vector<AlertRule>> defaults = parseAlertRules("");
  ASSERT_EQ(defaults.status().toString(), "ok");
  EXPECT_EQ(alertRulesText(*defaults), "new,gone,back,price_drop,price_rise");
  const std::pair<const char*, const char*> bad[] = {
      {"news", "unknown alert 'news'"},
      {"below", "below needs a price"},
      {"below:-3", "below needs a price"},
      {"price_drop:ten", "price_drop takes a percentage"},
      {"price_drop:100%", "price_drop takes a percentage above 0 and below 100"},
      {"new:3", "new takes no value"},
      {"new,,gone", "unknown alert ''"},
      {"below:5,below:5", "given twice"},
      {"anomaly", "unknown alert 'anomaly'"},
  };
  for (const auto& [text, reason] : bad) {
    SCOPED_TRACE(text);
    const Status refused = parseAlertRules(text).status();
    EXPECT_EQ(refused.kind(), StatusKind::kUsage);
    EXPECT_NE(refused.message().find(reason), std::string::npos) << refused.message();
  }
  EXPECT_FALSE(parseMinChange("0").ok());
  EXPECT_FALSE(parseMinChange("5%%").ok());
  const StatusOr<MinChange> change = parseMinChange("2.5%");
  ASSERT_TRUE(change.ok());
  EXPECT_TRUE(change->passes(100, 97.5));
  EXPECT_FALSE(change->passes(100, 97.6));
}

}  // namespace
}  // namespace controller::farm
