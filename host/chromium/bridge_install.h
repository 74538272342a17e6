// The bridge's install in a context: posted as the main world of a page's
// top frame appears, so that the first call finds it there, or made by the
// first call into any other context.
#pragma once

#include <memory>

#include "host/automation_error.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// Posts the install into a context just created, without waiting; its
// reply lands in context->earlyInstall (which the caller marked in flight).
// I/O thread or any.
void installBridgeEarly(const std::shared_ptr<ExecutionContext>& context);

// Installs the bridge in the context unless it is there: takes the early
// install's reply (waiting up to the session's deadline while it is in
// flight), or installs now when none was posted or it failed. GUI thread.
AutomationError ensureBridge(ExecutionContext& context);

}  // namespace host::chromium
