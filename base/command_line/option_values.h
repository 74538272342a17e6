// The usual kinds of option value, as readers for the rows of a command
// table: each writes into the variable it is given and words its refusal the
// one way ("--port takes a number from 0 to 65535, not 'x'").
#pragma once

#include <optional>
#include <string>

#include "base/command_line/command_table.h"
#include "base/number_text.h"

namespace base::cli {

// A value as an error message echoes it: in quotes, control bytes written
// as escapes, and cut at a readable length with its size after it
// ('aaaa…' (131,072 characters)).
std::string echo(const std::string& value);
// The same without the quotes, for a library's message that may hold a value whole.
std::string shortened(const std::string& text);

// A flag: sets `target` to `value`.
TakeValue flag(bool& target, bool value = true);

// Any text but the empty one: "--out needs a directory" names `what`.
TakeValue nonEmptyText(std::string& target, const std::string& what);

// Seconds above 0, at most a week.
TakeValue seconds(double& target);

// A number of seconds above 0 and at most a week, as `text` writes it; nothing otherwise.
std::optional<double> parseSeconds(const std::string& text);

// Digits alone, from `low` to `high`.
template <typename Number>
TakeValue wholeNumber(Number& target, long low, long high) {
  return [&target, low, high](const std::string& name, const std::string& value, std::string* error) {
    std::optional<long> number = base::parseDecimal(value, low, high);
    if (!number) {
      *error = name + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
               echo(value);
      return false;
    }
    target = static_cast<Number>(*number);
    return true;
  };
}

}  // namespace base::cli
