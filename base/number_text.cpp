#include "base/number_text.h"

#include <charconv>

namespace base {

std::optional<long> parseDecimal(std::string_view text, long low, long high) {
  // from_chars also takes a minus sign; digits alone are asked for here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace base
