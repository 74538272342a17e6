#include "host/automation_error.h"

#include "base/codepage.h"

namespace host {

std::string automationErrorText(AutomationError error) {
  switch (error) {
    case AutomationError::None: return "";
    case AutomationError::EmptyObject: return base::ansi("对象为空");
    case AutomationError::NoSuchMember: return "member not found";
    case AutomationError::TypeMismatch: return "type mismatch";
    case AutomationError::ScriptException: return "script exception";
    case AutomationError::Timeout: return "call timed out";
    case AutomationError::BrowserGone: return "browser gone";
    case AutomationError::NotSupported: return "not supported";
  }
  return "unknown error";
}

}  // namespace host
