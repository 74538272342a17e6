#include "controller/farm/watch/run_changes.h"

#include <algorithm>
#include <unordered_map>

namespace controller::farm {
namespace {

std::string pageList(const std::vector<int>& pages) {
  std::string text;
  for (size_t i = 0; i < pages.size() && i < 10; ++i) text += (i ? ", " : "") + std::to_string(pages[i]);
  if (pages.size() > 10) text += ", ...";
  return text;
}

bool listed(const WatchRules& rules, ChangeKind kind) {
  return std::any_of(rules.alerts.begin(), rules.alerts.end(), [&](const AlertRule& rule) { return rule.kind == kind; });
}

// A change of one item, told with its title and link as last seen.
Change itemChange(ChangeKind kind, const std::string& itemId, std::optional<double> oldPrice,
                  std::optional<double> newPrice, const std::string& title, const std::string& url, bool alerted) {
  Change change;
  change.kind = kind;
  change.itemId = itemId;
  change.oldPrice = oldPrice;
  change.newPrice = newPrice;
  change.title = title;
  change.url = url;
  change.alerted = alerted;
  return change;
}

// A price change is recorded past the watch's least change, and alerted past
// its alert rule's own threshold as well.
void priceChange(const WatchRules& rules, const ItemState& state, const Observation& seen,
                 std::vector<Change>& changes) {
  if (!state.lastPrice || !seen.price || !rules.minChange.passes(*state.lastPrice, *seen.price)) return;
  Change change = itemChange(*seen.price < *state.lastPrice ? ChangeKind::kPriceDrop : ChangeKind::kPriceRise,
                             seen.itemId, state.lastPrice, seen.price, seen.title, seen.url, false);
  for (const AlertRule& rule : rules.alerts) {
    if (rule.kind == change.kind && (!rule.threshold.any() || rule.threshold.passes(*change.oldPrice, *change.newPrice)))
      change.alerted = true;
  }
  changes.push_back(std::move(change));
}

// Line rules: a change when the price goes past the line from a run that
// was on the other side; never while it stays there, again after it came
// back. An item's first price only sets the side.
void crossings(const WatchRules& rules, ItemState& state, const Observation& seen, bool known,
               std::vector<Change>& changes) {
  if (!seen.price) return;
  for (const AlertRule& rule : rules.alerts) {
    if (rule.kind != ChangeKind::kBelow && rule.kind != ChangeKind::kAbove) continue;
    const bool past = rule.kind == ChangeKind::kBelow ? *seen.price < rule.line : *seen.price > rule.line;
    const std::string key = rule.key();
    auto side = state.sides.find(key);
    if (known && side != state.sides.end() && !side->second && past) {
      Change change = itemChange(rule.kind, seen.itemId, state.lastPrice, seen.price, seen.title, seen.url, true);
      change.line = rule.line;
      changes.push_back(std::move(change));
    }
    state.sides[key] = past;
  }
}

void record(ItemState& state, const Observation& seen, long long runId) {
  state.lastSeenRun = runId;
  ++state.runsSeen;
  state.missedRuns = 0;
  state.gone = false;
  state.seenNow = true;
  if (!seen.title.empty()) state.title = seen.title;
  if (!seen.url.empty()) state.url = seen.url;
  if (seen.price) {
    if (!state.firstPrice) state.firstPrice = seen.price;
    state.lastPrice = seen.price;
    state.lowPrice = state.lowPrice ? std::min(*state.lowPrice, *seen.price) : *seen.price;
    state.highPrice = state.highPrice ? std::max(*state.highPrice, *seen.price) : *seen.price;
  }
}

}  // namespace

RunVerdict judgeRun(const RunFacts& facts) {
  RunVerdict verdict;
  const int wanted = facts.listingEnded ? facts.pagesStored : facts.pagesAsked;
  if (facts.jobDead) {
    verdict.reason = "the job failed after " + std::to_string(facts.pagesStored) + " of " +
                     std::to_string(facts.pagesAsked) + " pages" +
                     (facts.jobError.empty() ? std::string() : ": " + facts.jobError);
    return verdict;
  }
  if (facts.pagesStored < wanted) {
    verdict.reason = std::to_string(facts.pagesStored) + " of " + std::to_string(wanted) + " pages stored";
    return verdict;
  }
  if (facts.verificationPages > 0) {
    verdict.reason = std::to_string(facts.verificationPages) + " page(s) showed a verification page left unsolved";
    return verdict;
  }
  if (facts.items == 0) {
    verdict.kind = ChangeKind::kAnomaly;
    verdict.reason = "no items on any of the " + std::to_string(facts.pagesStored) +
                     " pages: the mark-up changed (check the rules) or the site blocked us";
    return verdict;
  }
  if (facts.previousItems && facts.items * 5 < *facts.previousItems) {
    verdict.kind = ChangeKind::kAnomaly;
    verdict.reason = std::to_string(facts.items) + " items, less than a fifth of the " +
                     std::to_string(*facts.previousItems) + " of the last complete run";
    return verdict;
  }
  if (!facts.pagesWithoutItems.empty()) {
    verdict.reason = "no items on page(s) " + pageList(facts.pagesWithoutItems);
    return verdict;
  }
  verdict.complete = true;
  return verdict;
}

Change verdictChange(const RunVerdict& verdict) {
  Change change;
  change.kind = verdict.kind;
  change.detail = verdict.reason;
  change.alerted = true;
  return change;
}

RunComparison compareRun(const WatchRules& rules, bool firstRun, const std::vector<ItemState>& before,
                         const std::vector<Observation>& run, long long runId) {
  RunComparison result;
  result.states = before;
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < result.states.size(); ++i) {
    result.states[i].seenNow = false;
    index.emplace(result.states[i].itemId, i);
  }
  for (const Observation& seen : run) {
    auto found = index.find(seen.itemId);
    if (found == index.end()) {
      ItemState state;
      state.itemId = seen.itemId;
      state.firstSeenRun = runId;
      crossings(rules, state, seen, false, result.changes);
      record(state, seen, runId);
      if (!firstRun || !rules.quietFirst) {
        result.changes.push_back(itemChange(ChangeKind::kNew, seen.itemId, std::nullopt, seen.price, seen.title,
                                            seen.url, listed(rules, ChangeKind::kNew)));
      }
      index.emplace(seen.itemId, result.states.size());
      result.states.push_back(std::move(state));
      continue;
    }
    ItemState& state = result.states[found->second];
    if (state.gone) {
      result.changes.push_back(itemChange(ChangeKind::kBack, seen.itemId, state.lastPrice, seen.price, seen.title,
                                          seen.url, listed(rules, ChangeKind::kBack)));
    }
    priceChange(rules, state, seen, result.changes);
    crossings(rules, state, seen, true, result.changes);
    record(state, seen, runId);
  }
  for (ItemState& state : result.states) {
    if (state.seenNow || state.gone) continue;
    if (++state.missedRuns >= rules.goneAfter) {
      state.gone = true;
      result.changes.push_back(itemChange(ChangeKind::kGone, state.itemId, state.lastPrice, std::nullopt, state.title,
                                          state.url, listed(rules, ChangeKind::kGone)));
    }
  }
  return result;
}

}  // namespace controller::farm
