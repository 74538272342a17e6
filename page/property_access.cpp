// Reading and writing one named property of an element, and calling one of
// its methods.
#include "page/page_driver.h"

namespace page {

std::string PageDriver::attributeText(const host::ObjectHolder& element, std::string_view name,
                                      std::optional<std::string_view> value) {
  return propertyText(element, name, value);
}

std::string PageDriver::propertyText(const host::ObjectHolder& element, std::string_view name,
                                     std::optional<std::string_view> value) {
  if (value) {
    element.writeProperty(name, host::Variant(*value));
    return std::string();
  }
  return element.readVariant(name).toText().value_or(std::string());
}

double PageDriver::propertyNumber(const host::ObjectHolder& element, std::string_view name,
                                  std::optional<double> value) {
  if (value) {
    element.writeProperty(name, host::Variant(*value));
    return 0;
  }
  return element.readVariant(name).toNumber().value_or(0);
}

void PageDriver::invokeMethod(const host::ObjectHolder& element, std::string_view name) { callMethod(element, name); }

void PageDriver::callMethod(const host::ObjectHolder& element, std::string_view name) {
  element.invoke(name);
  // A click or a change of focus may change the page, whatever the call did.
  clearElementCaches();
}

}  // namespace page
