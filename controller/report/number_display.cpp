#include "controller/report/number_display.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "controller/items/listing_numbers.h"

namespace controller {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "1234567" as "1,234,567".
std::string grouped(const std::string& digits) {
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The whole part of a plain decimal text grouped: "-1234.50" as "-1,234.50".
std::string groupedDecimal(const std::string& plain) {
  const size_t begin = plain.empty() || plain[0] != '-' ? 0 : 1;
  size_t end = begin;
  while (end < plain.size() && isDigit(plain[end])) ++end;
  return plain.substr(0, begin) + grouped(plain.substr(begin, end - begin)) + plain.substr(end);
}

}  // namespace

std::string displayNumber(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return numberText(value);
  // Whole numbers in digits (500000, never "5e+05").
  if (std::floor(value) == value) return groupedDecimal(std::to_string(static_cast<long long>(value)));
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return groupedDecimal(std::string(text, written.ptr));
}

std::optional<int> writtenDecimals(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && !isDigit(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  while (at < text.size() && (isDigit(text[at]) || (text[at] == ',' && at + 1 < text.size() && isDigit(text[at + 1]))))
    ++at;
  int decimals = 0;
  if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
    ++at;
    while (at < text.size() && isDigit(text[at])) {
      ++decimals;
      ++at;
    }
  }
  while (at < text.size() && text[at] == ' ') ++at;
  const std::string_view rest = text.substr(at);
  if (rest.rfind("万", 0) == 0 || rest.rfind("亿", 0) == 0) return std::nullopt;
  return decimals;
}

std::string decimalText(double value, int fewest, int most) {
  fewest = std::clamp(fewest, 0, 12);
  most = std::clamp(most, fewest, 12);
  if (!std::isfinite(value) || std::fabs(value) >= 1e15) return numberText(value);
  // Halves round away from zero, as people round prices (14.625 to 14.63).
  const double scale = std::pow(10.0, most);
  const double rounded = std::round(value * scale) / scale;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", most, rounded);
  std::string plain = text;
  if (most > fewest) {
    const size_t point = plain.find('.');
    size_t keep = plain.size();
    while (keep > point + 1 + static_cast<size_t>(fewest) && plain[keep - 1] == '0') --keep;
    if (keep == point + 1) keep = point;  // no decimals left: no point either
    plain.resize(keep);
  }
  if (plain == "-0" || plain.rfind("-0.", 0) == 0) {
    // A negative value that rounds to zero shows as zero.
    if (plain.find_first_not_of("-0.") == std::string::npos) plain.erase(0, 1);
  }
  return groupedDecimal(plain);
}

}  // namespace controller
