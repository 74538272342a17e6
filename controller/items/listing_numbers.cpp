#include "controller/items/listing_numbers.h"

#include <charconv>
#include <cmath>

namespace controller {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

std::optional<double> firstNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && !isDigit(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  // The decimal digits alone, then a power of ten: "1,234.5万" is 12345e3.
  std::string digits;
  int exponent = 0;
  while (at < text.size()) {
    if (isDigit(text[at])) {
      digits += text[at++];
    } else if (text[at] == ',' && at + 3 < text.size() && isDigit(text[at + 1]) && isDigit(text[at + 2]) &&
               isDigit(text[at + 3]) && (at + 4 >= text.size() || !isDigit(text[at + 4]))) {
      ++at;  // a thousands separator
    } else {
      break;
    }
  }
  if (at + 1 < text.size() && text[at] == '.' && isDigit(text[at + 1])) {
    ++at;
    while (at < text.size() && isDigit(text[at])) {
      digits += text[at++];
      --exponent;
    }
  }
  size_t unit = at;
  while (unit < text.size() && text[unit] == ' ') ++unit;
  if (startsWith(text, unit, "万")) exponent += 4;
  else if (startsWith(text, unit, "亿")) exponent += 8;
  std::string decimal = digits + "e" + std::to_string(exponent);
  double value = 0;
  auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string numberText(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace controller
