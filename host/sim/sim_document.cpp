#include "host/sim/sim_document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "host/platform_names.h"
#include "host/sim/sim_browser.h"

namespace host::sim {
namespace {

using ElementList = std::vector<std::shared_ptr<MemoryObject>>;
using ListSource = std::function<ElementList()>;

std::string upperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

Variant objectVariant(const std::shared_ptr<MemoryObject>& object) {
  return object ? Variant(ObjectHolder(object)) : Variant();
}

// Gives an empty string for a member that does not hold text, so an element with the numeric id 5
// is not found under the name "5".
std::string memberText(const MemoryObject& object, std::string_view name) {
  Variant value = object.value(name);
  std::optional<std::string> text = value.type() == Variant::Type::kText ? value.toText() : std::nullopt;
  return text.value_or(std::string());
}

// Takes the first match in list order, testing id and name together, so an earlier element's name
// wins over a later element's id.
std::shared_ptr<MemoryObject> namedElement(const ElementList& elements, std::string_view name) {
  for (const auto& element : elements)
    if (memberText(*element, "id") == name || memberText(*element, "name") == name) return element;
  return nullptr;
}

// A collection over the list `source` gives at the time of each call.
std::shared_ptr<MemoryObject> makeCollection(ListSource source);

// Text selects by id or name; everything else must convert to a number and is cut towards zero, so
// 1.9 gives element 1. With three elements, -1 and 3 give an empty Variant, while a missing or
// unconvertible argument is a type mismatch.
Result<Variant> itemOf(const ListSource& source, std::span<const Variant> arguments) {
  if (arguments.empty()) return AutomationError::kTypeMismatch;
  ElementList elements = source();
  if (arguments[0].type() == Variant::Type::kText) return objectVariant(namedElement(elements, arguments[0].textValue()));
  std::optional<double> index = arguments[0].toNumber();
  if (!index) return AutomationError::kTypeMismatch;
  double position = std::trunc(*index);
  if (position < 0 || position >= static_cast<double>(elements.size())) return Variant();
  return objectVariant(elements[static_cast<size_t>(position)]);
}

std::shared_ptr<MemoryObject> makeCollection(ListSource source) {
  auto collection = MemoryObject::create();
  collection->method("length", [source](std::span<const Variant>) -> Result<Variant> {
    return Variant(static_cast<int32_t>(source().size()));
  });
  collection->method("item", [source](std::span<const Variant> arguments) { return itemOf(source, arguments); });
  // The argument is converted to text, so a number is looked up as a name here and not as an
  // index, as item does.
  collection->method("namedItem", [source](std::span<const Variant> arguments) -> Result<Variant> {
    if (arguments.empty()) return AutomationError::kTypeMismatch;
    std::optional<std::string> name = arguments[0].toText();
    if (!name) return AutomationError::kTypeMismatch;
    return objectVariant(namedElement(source(), *name));
  });
  collection->method("tags", [source](std::span<const Variant> arguments) -> Result<Variant> {
    if (arguments.empty()) return AutomationError::kTypeMismatch;
    std::optional<std::string> tag = arguments[0].toText();
    if (!tag) return AutomationError::kTypeMismatch;
    std::string wanted = upperAscii(*tag);
    ElementList matching;
    for (const auto& element : source())
      if (wanted == "*" || memberText(*element, "tagName") == wanted) matching.push_back(element);
    // The result is a snapshot: elements added after this call do not join it, unlike in the
    // collection it was taken from.
    return Variant(ObjectHolder(makeCollection([matching] { return matching; })));
  });
  return collection;
}

}  // namespace

// For example, "a<b>c</b>" gives "ac". A '>' outside a tag is dropped too, and a '<' that is never
// closed hides the rest.
std::string textOfHtml(std::string_view html) {
  std::string text;
  bool inTag = false;
  for (char c : html) {
    if (c == '<') inTag = true;
    else if (c == '>') inTag = false;
    else if (!inTag) text += c;
  }
  return text;
}

SimDocument::SimDocument(std::string bodyHtml)
    : object_(MemoryObject::create()),
      body_(MemoryObject::create()),
      elements_(std::make_shared<ElementList>()),
      frameWindows_(std::make_shared<ElementList>()),
      owner_(std::make_shared<std::weak_ptr<SimBrowser>>()) {
  body_->set("tagName", "BODY").set("nodeType", 1.0);
  setBodyHtml(std::move(bodyHtml));
  std::shared_ptr<ElementList> elements = elements_;
  std::shared_ptr<ElementList> frames = frameWindows_;
  object_->set("body", ObjectHolder(body_))
      .set("all", ObjectHolder(makeCollection([elements] { return *elements; })))
      .set("frames", ObjectHolder(makeCollection([frames] { return *frames; })))
      .set("readyState", "complete")
      .supports(std::string(iid::kHtmlDocument))
      .defaultValue("[object HTMLDocument]");
}

std::shared_ptr<MemoryObject> SimDocument::addElement(std::string_view tag, Members members) {
  auto element = MemoryObject::create();
  element->set("tagName", upperAscii(tag)).set("nodeType", 1.0);
  for (const auto& [name, value] : members) element->set(name, value);
  element->method("click", [](std::span<const Variant>) -> Result<Variant> { return Variant(); });
  elements_->push_back(element);
  return element;
}

std::shared_ptr<MemoryObject> SimDocument::addLink(std::string innerText, std::string href) {
  auto link = addElement("a", {{"innerText", innerText}, {"innerHTML", innerText}, {"href", href}});
  std::shared_ptr<std::weak_ptr<SimBrowser>> owner = owner_;
  // The cell is captured, not the weak pointer in it, so a link made before attachTo still finds
  // its browser. With no browser attached, or one already gone, the click succeeds and does
  // nothing.
  link->method("click", [owner, href](std::span<const Variant>) -> Result<Variant> {
    if (std::shared_ptr<SimBrowser> browser = owner->lock()) browser->followLink(href);
    return Variant();
  });
  return link;
}

void SimDocument::addFrame(const std::shared_ptr<SimDocument>& frame) {
  auto window = MemoryObject::create();
  window->set("document", frame->holder()).defaultValue("[object Window]");
  frameWindows_->push_back(window);
}

void SimDocument::setBodyHtml(std::string html) {
  // The text must be taken before the next line moves html away.
  body_->set("innerText", textOfHtml(html));
  body_->set("innerHTML", std::move(html));
}

std::string SimDocument::bodyHtml() const {
  Variant value = body_->value("innerHTML");
  return value.type() == Variant::Type::kText ? value.textValue() : std::string();
}

}  // namespace host::sim
