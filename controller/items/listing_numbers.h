// Numbers as listing pages write them: "¥222.89", "4047人付款",
// "1.2万人付款", "2万+人收货", "1,299.00".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace controller {

// The first number in a UTF-8 text: digits with "," between groups of three,
// an optional fraction, and a following 万 (10^4) or 亿 (10^8) applied.
// Signs are not read ("-" in "2-3天" is a dash). Nothing when the text holds
// no digit.
std::optional<double> firstNumber(std::string_view text);

// The shortest text that reads back as `value`: "222.89", "12000".
std::string numberText(double value);

}  // namespace controller
