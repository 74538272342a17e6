/*
 * Turns braced GUID texts into their 16 bytes in memory order, so that interface ids compare by
 * value and not by spelling.
 */
#include "host/platform_names.h"

#include "base/number_text.h"

namespace host {

std::string guidBytes(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::string();
  std::string digits;
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return std::string();
      continue;
    }
    if (base::hexDigitValue(text[i]) < 0) return std::string();
    digits.push_back(text[i]);
  }
  auto byteAt = [&](size_t digit) {
    return static_cast<char>(base::hexDigitValue(digits[digit]) * 16 + base::hexDigitValue(digits[digit + 1]));
  };
  std::string bytes;
  // Each entry is the first digit of a pair, low byte first: "D30C1661" becomes 61 16 0C D3.
  for (size_t digit : {6, 4, 2, 0, 10, 8, 14, 12}) bytes.push_back(byteAt(digit));
  for (size_t digit = 16; digit < 32; digit += 2) bytes.push_back(byteAt(digit));
  return bytes;
}

bool sameInterfaceId(std::string_view a, std::string_view b) {
  const std::string bytes = guidBytes(a);
  // Without the empty test, two malformed texts would match each other.
  return !bytes.empty() && bytes == guidBytes(b);
}

}  // namespace host
