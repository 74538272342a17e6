#include "host/chromium/bridge_wire.h"

namespace host::chromium {

ObjectKind objectKindOf(char letter) {
  switch (static_cast<ObjectKind>(letter)) {
    case ObjectKind::Document:
    case ObjectKind::Window:
    case ObjectKind::Element: return static_cast<ObjectKind>(letter);
    case ObjectKind::Other: break;
  }
  return ObjectKind::Other;
}

AutomationError failureKind(FailureCode code) {
  switch (code) {
    case FailureCode::NoMember: return AutomationError::NoSuchMember;
    case FailureCode::TypeMismatch: return AutomationError::TypeMismatch;
    case FailureCode::ObjectGone:
    case FailureCode::ArgumentGone: return AutomationError::EmptyObject;
    case FailureCode::Unsupported: return AutomationError::NotSupported;
    case FailureCode::Exception: break;
  }
  return AutomationError::ScriptException;
}

}  // namespace host::chromium
