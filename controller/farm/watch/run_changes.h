// What a watch's run means for its history: whether it is complete, and the
// changes against the complete runs before it. Pure functions over a run's
// items and the watch's per-item state, so that every rule can be checked
// with a table of cases; run_evaluation.h reads and writes them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "controller/farm/watch/alert_rules.h"

namespace controller::farm {

// One item of a run that carries an id.
struct Observation {
  std::string itemId;
  std::optional<double> price;
  std::optional<double> sales;
  int page = 0;
  int position = 0;
  std::string title, shop, location, url;
};

// What the watch knows of one item from its earlier complete runs.
struct ItemState {
  std::string itemId;
  long long firstSeenRun = 0;
  long long lastSeenRun = 0;
  std::optional<double> firstPrice, lastPrice, lowPrice, highPrice;
  int runsSeen = 0;
  int missedRuns = 0;  // complete runs in a row without it
  bool gone = false;   // said gone, not seen since
  std::map<std::string, bool> sides;  // per line rule key: past the line in the last run that had a price
  std::string title, url;
  bool seenNow = false;  // set by compareRun: the run saw it (its first/last seen times move)
};

struct Change {
  ChangeKind kind = ChangeKind::kNew;
  std::string itemId;  // "" for anomaly and incomplete
  std::optional<double> oldPrice, newPrice;
  std::optional<double> line;  // below, above
  std::string title, url;
  std::string detail;  // anomaly, incomplete: why
  bool alerted = false;
};

struct WatchRules {
  int goneAfter = 2;
  MinChange minChange;
  bool quietFirst = true;  // the first complete run raises no "new"
  std::vector<AlertRule> alerts;
};

// What is known of a run when its job has ended.
struct RunFacts {
  bool jobDead = false;
  std::string jobError;   // a dead job's last error
  int pagesAsked = 0;
  int pagesStored = 0;
  bool listingEnded = false;  // a stored page was the listing's last before pagesAsked
  std::vector<int> pagesWithoutItems;
  int verificationPages = 0;  // pages that showed a verification page left unsolved
  long long items = 0;        // all items of the run, with or without an id
  std::optional<long long> previousItems;  // items of the last complete run
};

struct RunVerdict {
  bool complete = false;
  ChangeKind kind = ChangeKind::kIncomplete;  // anomaly or incomplete, when not complete
  std::string reason;
};

RunVerdict judgeRun(const RunFacts& facts);

struct RunComparison {
  std::vector<Change> changes;
  std::vector<ItemState> states;  // every item's state after the run, those it saw with seenNow
};

// Compares a complete run (`run`, ids unique, in page order) with the
// watch's state before it; `firstRun` when no complete run came before.
RunComparison compareRun(const WatchRules& rules, bool firstRun, const std::vector<ItemState>& before,
                         const std::vector<Observation>& run, long long runId);

// The one change an incomplete run raises, always alerted.
Change verdictChange(const RunVerdict& verdict);

}  // namespace controller::farm
