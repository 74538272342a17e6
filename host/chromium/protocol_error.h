// Translation of raw DevTools protocol failures into automation error kinds.
#pragma once

#include <string_view>

#include "host/automation_error.h"

namespace host::chromium {

// The one place where protocol error messages become error kinds. Messages of
// a page that went away ("Cannot find context with specified id", "Could not
// find object with given id", "Inspected target navigated or closed", ...)
// all become EmptyObject; a session or target that is gone BrowserGone when
// the whole browser is gone is reported separately by the caller.
AutomationError translateProtocolError(std::string_view message);

}  // namespace host::chromium
