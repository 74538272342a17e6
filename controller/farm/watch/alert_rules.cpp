#include "controller/farm/watch/alert_rules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace controller::farm {
namespace {

struct KindName {
  ChangeKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {{ChangeKind::kNew, "new"},
                               {ChangeKind::kGone, "gone"},
                               {ChangeKind::kBack, "back"},
                               {ChangeKind::kPriceDrop, "price_drop"},
                               {ChangeKind::kPriceRise, "price_rise"},
                               {ChangeKind::kBelow, "below"},
                               {ChangeKind::kAbove, "above"},
                               {ChangeKind::kAnomaly, "anomaly"},
                               {ChangeKind::kIncomplete, "incomplete"}};

// A plain decimal number at or above 0: digits, an optional point and digits.
bool parseAmount(const std::string& text, double& value) {
  if (text.empty() || text.size() > 20) return false;
  bool digit = false, point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else return false;
  }
  if (!digit) return false;
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

std::string numberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string minChangeText(const MinChange& change) {
  if (change.percent) return numberText(*change.percent) + "%";
  if (change.amount) return numberText(*change.amount);
  return "";
}

}  // namespace

const char* changeKindName(ChangeKind kind) {
  for (const KindName& entry : kKinds)
    if (entry.kind == kind) return entry.name;
  return "?";
}

bool MinChange::passes(double oldPrice, double newPrice) const {
  const double delta = std::fabs(newPrice - oldPrice);
  if (delta < 0.005) return false;  // prices are in cents
  if (percent) return oldPrice > 0 && delta * 100.0 >= *percent * oldPrice - 1e-9;
  if (amount) return delta >= *amount - 1e-9;
  return true;
}

StatusOr<MinChange> parseMinChange(const std::string& text) {
  MinChange change;
  double value = 0;
  if (!text.empty() && text.back() == '%') {
    if (!parseAmount(text.substr(0, text.size() - 1), value) || value <= 0 || value >= 100) {
      return Status::usage("a percentage above 0 and below 100, such as 5%, not '" + text + "'");
    }
    change.percent = value;
    return change;
  }
  if (!parseAmount(text, value) || value <= 0) {
    return Status::usage("a percentage such as 5% or an amount such as 10, not '" + text + "'");
  }
  change.amount = value;
  return change;
}

std::string AlertRule::key() const { return std::string(changeKindName(kind)) + ":" + numberText(line); }

StatusOr<std::vector<AlertRule>> parseAlertRules(const std::string& text) {
  std::vector<AlertRule> rules;
  auto fail = [](std::string why) { return Status::usage(std::move(why)); };
  if (text.empty()) {
    for (ChangeKind kind : {ChangeKind::kNew, ChangeKind::kGone, ChangeKind::kBack, ChangeKind::kPriceDrop,
                            ChangeKind::kPriceRise}) {
      AlertRule rule;
      rule.kind = kind;
      rules.push_back(rule);
    }
    return rules;
  }
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = part.find(':');
    const std::string name = part.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : part.substr(colon + 1);
    AlertRule rule;
    bool known = false;
    for (const KindName& entry : kKinds) {
      if (name == entry.name && entry.kind != ChangeKind::kAnomaly && entry.kind != ChangeKind::kIncomplete) {
        rule.kind = entry.kind;
        known = true;
      }
    }
    if (!known) {
      return fail("unknown alert '" + name + "' (new, gone, back, price_drop[:N%|:N], price_rise[:N%|:N], below:PRICE, "
                  "above:PRICE)");
    }
    if (rule.kind == ChangeKind::kBelow || rule.kind == ChangeKind::kAbove) {
      if (!parseAmount(value, rule.line) || rule.line <= 0) return fail(name + " needs a price, such as " + name + ":199");
    } else if (rule.kind == ChangeKind::kPriceDrop || rule.kind == ChangeKind::kPriceRise) {
      if (!value.empty()) {
        StatusOr<MinChange> threshold = parseMinChange(value);
        if (!threshold.ok()) return fail(name + " takes " + threshold.status().message());
        rule.threshold = *threshold;
      }
    } else if (colon != std::string::npos) {
      return fail(name + " takes no value");
    }
    for (const AlertRule& other : rules) {
      if (other.kind == rule.kind && (rule.kind != ChangeKind::kBelow && rule.kind != ChangeKind::kAbove ? true
                                                                                                          : other.line == rule.line))
        return fail("the alert '" + part + "' is given twice");
    }
    rules.push_back(rule);
  }
  return rules;
}

std::string alertRulesText(const std::vector<AlertRule>& rules) {
  std::string text;
  for (const AlertRule& rule : rules) {
    if (!text.empty()) text += ",";
    if (rule.kind == ChangeKind::kBelow || rule.kind == ChangeKind::kAbove) {
      text += rule.key();
    } else {
      text += changeKindName(rule.kind);
      const std::string threshold = minChangeText(rule.threshold);
      if (!threshold.empty()) text += ":" + threshold;
    }
  }
  return text;
}

}  // namespace controller::farm
