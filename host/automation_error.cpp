/*
 * Maps each failure kind to fixed text for lastErrorText-style reporting; one text is converted to
 * the code page, the rest are plain ASCII.
 */
#include "host/automation_error.h"

#include "base/codepage.h"

namespace host {

std::string automationErrorText(AutomationError error) {
  switch (error) {
    case AutomationError::kNone: return "";
    case AutomationError::kEmptyObject: return base::ansi("对象为空");
    case AutomationError::kNoSuchMember: return "member not found";
    case AutomationError::kTypeMismatch: return "type mismatch";
    case AutomationError::kScriptException: return "script exception";
    case AutomationError::kTimeout: return "call timed out";
    case AutomationError::kBrowserGone: return "browser gone";
    case AutomationError::kNotSupported: return "not supported";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "unknown error";
}

}  // namespace host
