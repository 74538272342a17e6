// Numbers in text: decimal numbers as options give them.
#pragma once

#include <optional>
#include <string_view>

namespace base {

// The number that `text` names when it is one or more ASCII digits and
// nothing else (no sign, no white space) and lies from `low` to `high`;
// nothing otherwise, also when it is too large for a long.
std::optional<long> parseDecimal(std::string_view text, long low, long high);

}  // namespace base
