// Numbers as the report shows them: thousands grouped, and as many decimals
// as the listing wrote ("395.40" stays "395.40", not 395.4).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace controller {

// A number for people: "1,234,567", "222.89" (the shortest text that reads
// back as the value, grouped).
std::string displayNumber(double value);

// The number of decimals the first number of a listing text is written
// with: 2 for "¥395.40", 0 for "4047人付款". Nothing when the text holds no
// digit or the number is scaled ("1.2万"), so that its digits are not the
// value's.
std::optional<int> writtenDecimals(std::string_view text);

// `value` grouped, with at least `fewest` and at most `most` decimals:
// trailing zeros beyond `fewest` are left out ("10.5" for 10.5 with 0..2,
// "12.00" for 12 with 2..2).
std::string decimalText(double value, int fewest, int most);

}  // namespace controller
