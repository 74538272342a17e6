// Outcome kinds of late-bound automation calls, and a small result type.
#pragma once

#include <string>
#include <utility>

namespace host {

// The fixed set of failure kinds the automation layer tells apart. Callers of
// ObjectHolder only ever see failure values and lastErrorText(); the kinds are
// for the layers below and for diagnostics.
enum class AutomationError {
  None,
  EmptyObject,      // the holder was empty, or its page is gone ("对象为空")
  NoSuchMember,     // the object has no member of that name
  TypeMismatch,     // a value did not convert to the type asked for
  ScriptException,  // the page threw while reading, writing or calling
  Timeout,          // the call passed its deadline
  BrowserGone,      // the browser or its renderer died during the call
  NotSupported,     // the operation or interface is not available here
};

// Text for an outcome; "" for None and "对象为空" (in the ANSI code page) for
// EmptyObject, as callers compare against those two.
std::string automationErrorText(AutomationError error);

// A value or a failure kind. `value` holds a default-constructed T on failure.
template <class T>
struct Result {
  T value{};
  AutomationError error = AutomationError::None;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  Result(AutomationError e) : error(e) {}  // NOLINT: implicit on purpose
  bool ok() const { return error == AutomationError::None; }
};

}  // namespace host
