#include "base/command_line/option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace base::cli {
namespace {

// Characters shown of a long value before it is cut.
constexpr size_t kEchoCharacters = 64;
constexpr char kHex[] = "0123456789abcdef";

// The length of the UTF-8 sequence that `lead` starts, 1 for a stray byte.
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

std::string withThousands(size_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

}  // namespace

std::string shortened(const std::string& text) {
  const std::string quoted = echo(text);
  const size_t end = quoted.rfind('\'');
  return quoted.substr(1, end - 1) + quoted.substr(end + 1);
}

std::string echo(const std::string& value) {
  std::string shown = "'";
  size_t characters = 0;
  size_t shownCharacters = 0;
  for (size_t at = 0; at < value.size();) {
    const unsigned char c = static_cast<unsigned char>(value[at]);
    size_t length = sequenceLength(c);
    if (at + length > value.size()) length = 1;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(value[at + k]) & 0xC0) != 0x80) length = 1;
    if (characters < kEchoCharacters) {
      if (c == '\n' || c == '\t' || c == '\r') {
        shown += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
      } else if (c < 0x20 || c == 0x7F || (length == 1 && c >= 0x80)) {
        shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];  // a control or a byte outside UTF-8
      } else {
        shown.append(value, at, length);
      }
      ++shownCharacters;
    }
    ++characters;
    at += length;
  }
  if (characters > shownCharacters) return shown + "…' (" + withThousands(characters) + " characters)";
  return shown + "'";
}

TakeValue flag(bool& target, bool value) {
  return [&target, value](const std::string&, const std::string&, std::string*) {
    target = value;
    return true;
  };
}

TakeValue nonEmptyText(std::string& target, const std::string& what) {
  return [&target, what](const std::string& name, const std::string& value, std::string* error) {
    if (value.empty()) {
      *error = name + " needs " + what;
      return false;
    }
    target = value;
    return true;
  };
}

std::optional<double> parseSeconds(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0 || value > 86400 * 7) return std::nullopt;
  return value;
}

TakeValue seconds(double& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    std::optional<double> parsed = parseSeconds(value);
    if (!parsed) {
      *error = name + " takes a number of seconds above 0, not " + echo(value);
      return false;
    }
    target = *parsed;
    return true;
  };
}

}  // namespace base::cli
