/*
 * Converts late-bound values to text, numbers and booleans, and compares them. Objects are first
 * turned into their default text, which then goes through the same rules as ordinary text, so
 * converting an object can call into it. A value that does not convert gives nullopt, not a
 * default.
 */
#include "host/variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/ascii.h"
#include "host/automation_object.h"

namespace host {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}


}  // namespace

std::string numberToText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // also -0
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 0.1 gives "0.1"; the buffer is larger than the longest such text.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::optional<double> textToNumber(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // Decimal numbers only: digits, one point, an optional exponent, a sign in
  // front. No hexadecimal, no "inf"/"nan".
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  // Counts the digits on both sides of the point together, so "5." and "-.5" pass while "." and
  // "+" fail.
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
    // An "e" must be followed by digits: "1e3" is 1000, but "1e" and "1e+" are rejected as a
    // whole.
    if (expDigits == 0) return std::nullopt;
    i = j;
  }
  if (i != text.size()) return std::nullopt;
  // strtod needs a terminated string, which a view does not promise. The checks above come first
  // because strtod alone would accept "0x10" or "inf" and stop quietly at trailing characters.
  std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<std::string> Variant::toText() const {
  switch (type()) {
    case Type::kEmpty: return std::string();
    case Type::kBool: return std::string(boolValue() ? "-1" : "0");
    case Type::kInt32: return std::to_string(intValue());
    case Type::kDouble: return numberToText(doubleValue());
    case Type::kText: return textValue();
    case Type::kObject: {
      const ObjectHolder& holder = objectValue();
      if (holder.isEmpty()) return std::nullopt;
      Result<std::string> text = holder.get()->defaultText();
      if (!text.ok()) return std::nullopt;
      return text.value;
    }
  }
  return std::nullopt;
}

std::optional<double> Variant::toNumber() const {
  switch (type()) {
    // Empty counts as 0 here, whereas empty text is not a number and gives nullopt.
    case Type::kEmpty: return 0.0;
    case Type::kBool: return boolValue() ? -1.0 : 0.0;
    case Type::kInt32: return static_cast<double>(intValue());
    case Type::kDouble: return doubleValue();
    case Type::kText: return textToNumber(textValue());
    case Type::kObject: {
      std::optional<std::string> text = toText();
      if (!text) return std::nullopt;
      return textToNumber(*text);
    }
  }
  return std::nullopt;
}

std::optional<bool> Variant::toBool() const {
  switch (type()) {
    case Type::kEmpty: return false;
    case Type::kBool: return boolValue();
    case Type::kInt32: return intValue() != 0;
    case Type::kDouble: return doubleValue() != 0;
    case Type::kText: {
      std::string_view text = trim(textValue());
      if (base::equalsIgnoringAsciiCase(text, "true")) return true;
      if (base::equalsIgnoringAsciiCase(text, "false")) return false;
      std::optional<double> number = textToNumber(text);
      if (!number) return std::nullopt;
      return *number != 0;
    }
    case Type::kObject: {
      std::optional<std::string> text = toText();
      if (!text) return std::nullopt;
      // Wrapped as text, so the recursion ends in the kText case after one step.
      return Variant(*text).toBool();
    }
  }
  return std::nullopt;
}

// Compares without converting: int32 1 and double 1.0 differ because their types do, and text must
// match byte for byte.
bool Variant::operator==(const Variant& other) const {
  if (type() != other.type()) return false;
  switch (type()) {
    case Type::kEmpty: return true;
    case Type::kBool: return boolValue() == other.boolValue();
    case Type::kInt32: return intValue() == other.intValue();
    case Type::kDouble: return doubleValue() == other.doubleValue();
    case Type::kText: return textValue() == other.textValue();
    case Type::kObject: return objectValue().sameObject(other.objectValue());
  }
  return false;
}

}  // namespace host
