/*
 * Sorts DevTools error messages into error kinds by the phrases they contain, taking a script
 * exception when none fits.
 */
#include "host/chromium/protocol_error.h"

namespace host::chromium {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// The first matching group wins, and case counts. A phrase may stand anywhere in the message, so
// text around it does not matter.
AutomationError translateProtocolError(std::string_view message) {
  static constexpr std::string_view kPageGone[] = {
      "Cannot find context with specified id",
      "Could not find object with given id",
      "Inspected target navigated or closed",
      "Execution context was destroyed",
      "Cannot find default execution context",
      "No frame with given id",
      "Frame with the given id was not found",
      "Session with given id not found",
      "No target with given id",
      "Target closed",
      "Argument should belong to the same JavaScript world as target object",
  };
  for (std::string_view text : kPageGone)
    if (contains(message, text)) return AutomationError::kEmptyObject;
  if (contains(message, "Object reference chain is too long") || contains(message, "Object couldn't be returned by value"))
    return AutomationError::kTypeMismatch;
  // The browser answers an unknown command with "'Name' wasn't found", which lands here as
  // kNotSupported.
  if (contains(message, "is not supported") || contains(message, "wasn't found")) return AutomationError::kNotSupported;
  return AutomationError::kScriptException;
}

}  // namespace host::chromium
