// What a watch alerts: the kinds of change, their thresholds, the lines a
// price may cross. Written on the command line and kept in the watch's row
// as text ("new,price_drop:10%,below:199"; --min-change "5%" or "10").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "controller/status/status.h"

namespace controller::farm {

enum class ChangeKind { kNew, kGone, kBack, kPriceDrop, kPriceRise, kBelow, kAbove, kAnomaly, kIncomplete };

// "new", "price_drop", ...; the names the tables and messages use.
const char* changeKindName(ChangeKind kind);

// A least change of price: a percentage of the old price, or an amount.
// Neither: any change.
struct MinChange {
  std::optional<double> percent;
  std::optional<double> amount;
  bool passes(double oldPrice, double newPrice) const;
  bool any() const { return percent || amount; }
};

// "5%" or "10" (also "10.5"); fails (kUsage) on anything else.
StatusOr<MinChange> parseMinChange(const std::string& text);

struct AlertRule {
  ChangeKind kind = ChangeKind::kNew;
  MinChange threshold;  // price_drop, price_rise: on top of the watch's --min-change
  double line = 0;      // below, above
  // "below:199": the key of a line rule's side in the item's history.
  std::string key() const;
};

// Parses "new,price_drop:10%,below:199". Empty text: the default kinds
// (new, gone, back, price_drop, price_rise). Fails (kUsage) with a reason on
// a kind or a value that is not usable.
StatusOr<std::vector<AlertRule>> parseAlertRules(const std::string& text);

// The rules as text again, in a canonical form (for the table and `show`).
std::string alertRulesText(const std::vector<AlertRule>& rules);

}  // namespace controller::farm
