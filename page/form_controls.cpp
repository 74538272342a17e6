// Form controls: the check state of input elements named by a query, and
// select lists with their options.
#include <charconv>

#include "page/page_driver.h"
#include "page/query_text.h"

namespace page {
namespace {

// Looks up input and select elements through findElement and reads or writes their state as
// late-bound properties. The check-state calls take a query and do lookup and access in one step.
// The select calls split the two: findSelect fills a holder, which the caller then passes to the
// others. Calls on a single option go through selectedOption, which turns a selector into an
// index, by position or through findOptionByText, and fetches that item.
constexpr std::string_view kInputTag = "input";
constexpr std::string_view kSelectTag = "select";

std::string decimalText(int value) {
  char buffer[16];
  // to_chars writes no terminating zero, so the string is bounded by the returned end pointer. The
  // longest 32-bit value, "-2147483648", takes 11 of the 16 bytes.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace

bool PageDriver::setInputChecked(std::string_view query, bool state, std::optional<int> index) {
  host::ObjectHolder element;
  bool found = findElement(query, element, kInputTag, index);
  if (found) element.writeProperty("checked", host::Variant(state ? 1.0 : 0.0));
  element.clear();
  return found;
}

bool PageDriver::getInputChecked(std::string_view query, std::optional<int> index) {
  host::ObjectHolder element;
  bool state = false;
  // A "checked" that does not convert to a boolean also gives false, so false alone does not tell
  // an unchecked box from a failed read or a missing element.
  if (findElement(query, element, kInputTag, index)) state = element.readVariant("checked").toBool().value_or(false);
  element.clear();
  return state;
}

bool PageDriver::setChecked(std::string_view query, bool state, std::optional<int> index) {
  return setInputChecked(query, state, index);
}

bool PageDriver::getChecked(std::string_view query, std::optional<int> index) {
  return getInputChecked(query, index);
}

bool PageDriver::setCheckedState(std::string_view query, bool state, std::optional<int> index) {
  return setInputChecked(query, state, index);
}

bool PageDriver::getCheckedState(std::string_view query, std::optional<int> index) {
  return getInputChecked(query, index);
}

bool PageDriver::findSelect(std::string_view query, host::ObjectHolder& select, std::optional<int> index) {
  return findElement(query, select, kSelectTag, index);
}

bool PageDriver::setSelectedIndex(const host::ObjectHolder& select, int32_t index) {
  return select.writeProperty("selectedIndex", host::Variant(index));
}

int PageDriver::getOptionCount(const host::ObjectHolder& select) { return truncatedInt(select.readNumber("length")); }

namespace {

// The option an option selector names: the decimal text of an integer n is
// the position n (index n - 1, as a double so that no int overflows); any
// other text is looked up by findOptionByText. Empty when none is named.
host::ObjectHolder selectedOption(PageDriver& driver, const host::ObjectHolder& select, std::string_view selector) {
  int n = atoiLikeC(selector);
  // The round trip through decimalText decides whether the selector is a position: "3" gives n =
  // 3, prints as "3" and yields index 2, while "03" prints as "3", differs, and is searched as an
  // option text. An option whose text is itself a plain number can therefore be named only by its
  // position.
  double index = decimalText(n) == selector ? static_cast<double>(n) - 1 : driver.findOptionByText(select, selector);
  host::ObjectHolder options = select.readObject("options");
  host::ObjectHolder option = options.invokeObject("item", {index});
  options.clear();
  return option;
}

}  // namespace

bool PageDriver::setOptionValue(const host::ObjectHolder& select, std::string_view selector, std::string_view value) {
  host::ObjectHolder option = selectedOption(*this, select, selector);
  bool written = option.writeProperty("value", host::Variant(value));
  option.clear();
  return written;
}

// Once the text is changed, a later text selector has to use the new text; a position selector
// keeps naming the same option.
bool PageDriver::setOptionText(const host::ObjectHolder& select, std::string_view selector, std::string_view text) {
  host::ObjectHolder option = selectedOption(*this, select, selector);
  bool written = option.writeProperty("text", host::Variant(text));
  option.clear();
  return written;
}

int PageDriver::findOptionByText(const host::ObjectHolder& select, std::string_view text) {
  int count = truncatedInt(select.readNumber("length"));
  for (int i = 1; i <= count; ++i) {
    host::ObjectHolder options = select.readObject("options");
    host::ObjectHolder option = options.invokeObject("item", {static_cast<double>(i - 1)});
    // The first match wins: with the texts "Red", "Blue", "Blue", looking for "Blue" stops at i =
    // 2 and returns 1.
    if (option.readText("text") == text) return i - 1;
  }
  // No match answers like a match at the first option.
  return 0;
}

std::string PageDriver::getOptionValue(const host::ObjectHolder& select, std::string_view selector) {
  host::ObjectHolder option = selectedOption(*this, select, selector);
  std::string value = option.readText("value");
  option.clear();
  return value;
}

std::string PageDriver::getOptionText(const host::ObjectHolder& select, std::string_view selector) {
  host::ObjectHolder option = selectedOption(*this, select, selector);
  std::string text = option.readText("text");
  option.clear();
  return text;
}

// In the DOM, -1 means that no option is selected.
int PageDriver::getSelectedIndex(const host::ObjectHolder& select) {
  return truncatedInt(select.readNumber("selectedIndex"));
}

std::string PageDriver::getSelectText(const host::ObjectHolder& select) { return outerTextProperty(select); }

std::string PageDriver::getSelectHtml(const host::ObjectHolder& select) { return outerHtmlProperty(select); }

}  // namespace page
