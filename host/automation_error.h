// Outcome kinds of late-bound automation calls, and a small result type.
#pragma once

#include <string>
#include <utility>

namespace host {

// The fixed set of failure kinds the automation layer tells apart. Callers of
// ObjectHolder only ever see failure values and lastErrorText(); the kinds are
// for the layers below and for diagnostics.
enum class AutomationError {
  kNone,
  kEmptyObject,      // the holder was empty, or its page is gone ("对象为空")
  kNoSuchMember,     // the object has no member of that name
  kTypeMismatch,     // a value did not convert to the type asked for
  kScriptException,  // the page threw while reading, writing or calling
  kTimeout,          // the call passed its deadline
  kBrowserGone,      // the browser or its renderer died during the call
  kNotSupported,     // the operation or interface is not available here
};

// Text for an outcome; "" for kNone and "对象为空" (in the ANSI code page) for
// EmptyObject, as callers compare against those two.
std::string automationErrorText(AutomationError error);

// A value or a failure kind. `value` holds a default-constructed T on failure.
template <class T>
struct Result {
  T value{};
  AutomationError error = AutomationError::kNone;

  Result() = default;
  Result(T v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  Result(AutomationError e) : error(e) {}  // NOLINT: implicit on purpose
  bool ok() const { return error == AutomationError::kNone; }
};

}  // namespace host
