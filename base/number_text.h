// Numbers in text: decimal numbers as options give them, hexadecimal digits.
#pragma once

#include <optional>
#include <string_view>

namespace base {

// The number that `text` names when it is one or more ASCII digits and
// nothing else (no sign, no white space) and lies from `low` to `high`;
// nothing otherwise, also when it is too large for a long.
std::optional<long> parseDecimal(std::string_view text, long low, long high);

// The value of a hexadecimal digit of either case, -1 for any other byte.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The upper-case hexadecimal digit of the low four bits of `value`.
inline char hexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

}  // namespace base
