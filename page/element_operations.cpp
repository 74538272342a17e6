// Named element properties and actions, the operations on an element named
// by a query, and their tag-bound forms.
#include "page/page_driver.h"

#include "base/ascii.h"
#include "page/batch_reads.h"
#include "page/query_text.h"

namespace page {

// Reads, writes and clicks page elements, either through a holder the caller already has or
// through a query that is resolved first. The holder forms hand a fixed property name and an
// optional value to propertyText or propertyNumber, so one method serves as getter and setter. The
// query forms let findElement pick the element and act only when it finds one; the tag-bound forms
// below them just fix the tag argument. Lookups and counts share the driver's cached candidate
// list, so repeated calls for one tag can reuse it, while a switch to another tag makes the driver
// list elements again.
std::string PageDriver::nameProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "name", value);
}

std::string PageDriver::idProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "id", value);
}

std::string PageDriver::valueProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "value", value);
}

void PageDriver::focusElement(const host::ObjectHolder& element) { callMethod(element, "focus"); }

void PageDriver::clickElement(const host::ObjectHolder& element) { callMethod(element, "click"); }

// After a write the property is read again, so the result is what the element reports, not the
// value asked for. Only the exact text "block" gives true: "inline", an empty text and a failed
// read all give false.
bool PageDriver::displayState(const host::ObjectHolder& element, std::optional<bool> shown) {
  // The element's own "display", not its style's.
  if (shown) propertyText(element, "display", *shown ? "block" : "none");
  return propertyText(element, "display") == "block";
}

bool PageDriver::disabledState(const host::ObjectHolder& element, std::optional<bool> disabled) {
  // An automation boolean is -1 when true, and its text form is "-1". The flag is written in that
  // form and compared with it below, so a property that reads "1" or "true" counts as not
  // disabled.
  if (disabled) propertyText(element, "disabled", *disabled ? "-1" : "0");
  return propertyText(element, "disabled") == "-1";
}

std::string PageDriver::hrefProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "href", value);
}

std::string PageDriver::srcProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "src", value);
}

// Goes through propertyNumber, so the caller gets a double rather than text. The optional keeps a
// width of 0 apart from no value at all.
double PageDriver::widthProperty(const host::ObjectHolder& element, std::optional<double> value) {
  return propertyNumber(element, "width", value);
}

double PageDriver::heightProperty(const host::ObjectHolder& element, std::optional<double> value) {
  return propertyNumber(element, "height", value);
}

std::string PageDriver::getElementTitle(const host::ObjectHolder& element) { return propertyText(element, "title"); }

// Writing outerHTML replaces the element itself in the page, so a caller should look the element
// up again afterwards rather than go on using the old holder.
std::string PageDriver::outerHtmlProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "outerHTML", value);
}

std::string PageDriver::outerTextProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "outerText", value);
}

// A write replaces the element's whole content, so holders of its former descendants no longer
// refer to elements in the page.
std::string PageDriver::innerHtmlProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "innerHTML", value);
}

// Unlike innerHTML, a written text is not parsed: "<b>" shows up as those three characters and
// creates no element.
std::string PageDriver::innerTextProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "innerText", value);
}

std::string PageDriver::typeProperty(const host::ObjectHolder& element, std::optional<std::string_view> value) {
  return propertyText(element, "type", value);
}

// --- Properties of an element named by a query ---

namespace {

// The query forms find their element into a holder of their own, released
// when they return.
bool writeByQuery(PageDriver& driver, std::string_view property, std::string_view query, std::string_view value,
                  std::optional<std::string_view> tag, std::optional<int> index) {
  host::ObjectHolder element;
  // False means that no element was found. True means only that the write was attempted, since the
  // outcome of propertyText is not looked at.
  if (!driver.findElement(query, element, tag, index)) return false;
  driver.propertyText(element, property, value);
  return true;
}

std::string readByQuery(PageDriver& driver, std::string_view property, std::string_view query,
                        std::optional<std::string_view> tag, std::optional<int> index) {
  host::ObjectHolder element;
  // An empty result is ambiguous: no element was found, the property is empty, or its read failed.
  // A caller that must tell these apart has to call findElement itself.
  if (!driver.findElement(query, element, tag, index)) return std::string();
  return driver.propertyText(element, property);
}

}  // namespace

bool PageDriver::setValueByQuery(std::string_view query, std::string_view value, std::optional<std::string_view> tag,
                                 std::optional<int> index) {
  return writeByQuery(*this, "value", query, value, tag, index);
}

std::string PageDriver::getValueByQuery(std::string_view query, std::optional<std::string_view> tag,
                                        std::optional<int> index) {
  return readByQuery(*this, "value", query, tag, index);
}

bool PageDriver::setInnerHtmlByQuery(std::string_view query, std::string_view value,
                                     std::optional<std::string_view> tag, std::optional<int> index) {
  return writeByQuery(*this, "innerHTML", query, value, tag, index);
}

std::string PageDriver::getInnerHtmlByQuery(std::string_view query, std::optional<std::string_view> tag,
                                            std::optional<int> index) {
  return readByQuery(*this, "innerHTML", query, tag, index);
}

// Counts the elements whose property equals the value as a whole, ignoring ASCII case; a value
// that is merely contained does not count. The query is split here and not by parseElementQuery,
// so its other query forms do not apply. 0 stands both for a malformed query and for no match.
int PageDriver::countPropertyMatches(std::string_view query, std::optional<std::string_view> tag) {
  // Split at every "=", keeping empty parts, but dropping an empty last one.
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The position found is relative to the rest of the query, hence the addition to start. For
  // "type=text" it is 4, start becomes 5, and the remaining "text" is added after the loop.
  for (size_t equals; (equals = findCharacter(query.substr(start), '=')) != std::string_view::npos;) {
    parts.push_back(query.substr(start, equals));
    start += equals + 1;
  }
  // "id=" leaves one part and counts nothing, while "id==" leaves "id" and an empty value. "a=b="
  // still has two parts, but "a=b=c" has three and is refused. The test for no parts makes an
  // empty query give one empty part.
  if (start < query.size() || parts.empty()) parts.push_back(query.substr(start));
  if (parts.size() != 2) return 0;
  std::string property = base::lowerAscii(parts[0]);
  std::string value = base::lowerAscii(parts[1]);
  ObjectList candidates;
  collectElements(tag, candidates);
  int count = 0;
  // The texts are read in batches instead of one call per element. A failed read arrives as "", so
  // with an empty value such elements are counted as matches too.
  for (const host::Result<std::string>& text : readTextOfEach(candidates, property))
    if (base::lowerAscii(text.value) == value) ++count;
  return count;
}

bool PageDriver::setInnerTextByQuery(std::string_view query, std::string_view value,
                                     std::optional<std::string_view> tag, std::optional<int> index) {
  return writeByQuery(*this, "innerText", query, value, tag, index);
}

std::string PageDriver::getInnerTextByQuery(std::string_view query, std::optional<std::string_view> tag,
                                            std::optional<int> index) {
  return readByQuery(*this, "innerText", query, tag, index);
}

// --- Clicks and tag-bound forms ---

bool PageDriver::clickByQuery(std::string_view query, std::string_view tag, std::optional<int> index) {
  host::ObjectHolder element;
  if (!findElement(query, element, tag, index)) return false;
  // Calls the element's own click method, so neither its position nor the window matters, unlike
  // clickAtQuery, which sends mouse messages to a point. True says the element was found, not that
  // the click had an effect.
  callMethod(element, "click");
  return true;
}

std::string PageDriver::getInputValue(std::string_view query, std::optional<int> index) {
  return getValueByQuery(query, "input", index);
}
bool PageDriver::setInputValue(std::string_view query, std::string_view value, std::optional<int> index) {
  return setValueByQuery(query, value, "input", index);
}
bool PageDriver::setInputHtml(std::string_view query, std::string_view value, std::optional<int> index) {
  return setInnerHtmlByQuery(query, value, "input", index);
}
std::string PageDriver::getInputHtml(std::string_view query, std::optional<int> index) {
  return getInnerHtmlByQuery(query, "input", index);
}
// The value is taken as mark-up here, so characters such as "<" and "&" need escaping;
// setTextareaText takes them literally.
bool PageDriver::setTextareaHtml(std::string_view query, std::string_view value, std::optional<int> index) {
  return setInnerHtmlByQuery(query, value, "textarea", index);
}
std::string PageDriver::getTextareaHtml(std::string_view query, std::optional<int> index) {
  return getInnerHtmlByQuery(query, "textarea", index);
}
bool PageDriver::setTextareaText(std::string_view query, std::string_view value, std::optional<int> index) {
  return setInnerTextByQuery(query, value, "textarea", index);
}
std::string PageDriver::getTextareaText(std::string_view query, std::optional<int> index) {
  return getInnerTextByQuery(query, "textarea", index);
}
// Candidates are "button" elements, so an input of type "button" or "submit" is not among them.
// The tag limits attribute and position queries only: a query that is itself a tag name, such as
// "div", lists that tag instead.
bool PageDriver::clickButton(std::string_view query, std::optional<int> index) {
  return clickByQuery(query, "button", index);
}
bool PageDriver::clickLink(std::string_view query, std::optional<int> index) { return clickByQuery(query, "a", index); }
bool PageDriver::clickImage(std::string_view query, std::optional<int> index) {
  return clickByQuery(query, "img", index);
}

// --- Divs and spans ---

int PageDriver::countDivs() { return countElements("div"); }
// A numeric query is a zero-based position among the divs: "3" takes candidates[3], the fourth
// div, and the index argument plays no part. "0" is not such a position, because findElement
// treats it as a tag name.
std::string PageDriver::getDivText(std::string_view query, std::optional<int> index) {
  return getInnerTextByQuery(query, "div", index);
}
std::string PageDriver::getDivHtml(std::string_view query, std::optional<int> index) {
  return getInnerHtmlByQuery(query, "div", index);
}
bool PageDriver::clickDiv(std::string_view query, std::optional<int> index) { return clickByQuery(query, "div", index); }
int PageDriver::countSpans() { return countElements("span"); }
std::string PageDriver::getSpanText(std::string_view query, std::optional<int> index) {
  return getInnerTextByQuery(query, "span", index);
}
std::string PageDriver::getSpanHtml(std::string_view query, std::optional<int> index) {
  return getInnerHtmlByQuery(query, "span", index);
}
bool PageDriver::clickSpan(std::string_view query, std::optional<int> index) {
  return clickByQuery(query, "span", index);
}

// --- Links ---

int PageDriver::countLinks() { return countElements("a"); }
std::string PageDriver::getLinkText(std::string_view query, std::optional<int> index) {
  return getInnerTextByQuery(query, "a", index);
}
std::string PageDriver::getLinkHtml(std::string_view query, std::optional<int> index) {
  return getInnerHtmlByQuery(query, "a", index);
}

}  // namespace page
