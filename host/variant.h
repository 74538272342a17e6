// Variant: the value that crosses the late-bound automation interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/object_holder.h"

namespace host {

// Empty, bool, int32, double, text (ANSI code page bytes) or object.
// Conversions follow OLE Automation's VariantChangeType:
//   - bool to text: true "-1", false "0";
//   - number to text: its shortest decimal ("2", "0.5");
//   - text to number: a decimal number, spaces around it allowed;
//   - text to bool: "True"/"False" in any case, or a number (non-zero: true);
//   - object to text: the object's default value (String(obj) in the page).
class Variant {
 public:
  enum class Type { kEmpty, kBool, kInt32, kDouble, kText, kObject };

  Variant() = default;
  Variant(bool v) : value_(v) {}                          // NOLINT
  Variant(int32_t v) : value_(v) {}                       // NOLINT
  Variant(double v) : value_(v) {}                        // NOLINT
  Variant(std::string v) : value_(std::move(v)) {}        // NOLINT
  Variant(std::string_view v) : value_(std::string(v)) {} // NOLINT
  Variant(const char* v) : value_(std::string(v)) {}      // NOLINT
  Variant(ObjectHolder v) : value_(std::move(v)) {}       // NOLINT

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isEmpty() const { return type() == Type::kEmpty; }

  // Raw access; REQUIRES: type() is the matching type.
  bool boolValue() const { return std::get<bool>(value_); }
  int32_t intValue() const { return std::get<int32_t>(value_); }
  double doubleValue() const { return std::get<double>(value_); }
  const std::string& textValue() const { return std::get<std::string>(value_); }
  const ObjectHolder& objectValue() const { return std::get<ObjectHolder>(value_); }

  // OLE-style conversions; nullopt when the value does not convert.
  // toText of an object may make a call into the page (its default value).
  std::optional<std::string> toText() const;
  std::optional<double> toNumber() const;
  std::optional<bool> toBool() const;

  bool operator==(const Variant& other) const;

 private:
  std::variant<std::monostate, bool, int32_t, double, std::string, ObjectHolder> value_;
};

// Shortest decimal text of a double, as the conversions above write it.
std::string numberToText(double value);
// Text to number as VariantChangeType reads it; nullopt when it is no number.
std::optional<double> textToNumber(std::string_view text);

}  // namespace host
