#include "host/chromium/bridge_wire.h"

namespace host::chromium {

ObjectKind objectKindOf(char letter) {
  switch (static_cast<ObjectKind>(letter)) {
    case ObjectKind::kDocument:
    case ObjectKind::kWindow:
    case ObjectKind::kElement: return static_cast<ObjectKind>(letter);
    case ObjectKind::kOther: break;
  }
  return ObjectKind::kOther;
}

AutomationError failureKind(FailureCode code) {
  switch (code) {
    case FailureCode::kNoMember: return AutomationError::kNoSuchMember;
    case FailureCode::kTypeMismatch: return AutomationError::kTypeMismatch;
    case FailureCode::kObjectGone:
    case FailureCode::kArgumentGone: return AutomationError::kEmptyObject;
    case FailureCode::kUnsupported: return AutomationError::kNotSupported;
    case FailureCode::kException: break;
  }
  return AutomationError::kScriptException;
}

}  // namespace host::chromium
