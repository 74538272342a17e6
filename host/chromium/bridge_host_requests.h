// Host requests: work a bridge answer hands back to the host (a script to run
// as a global script, or a kind registered with
// Browser::setHostRequestHandler), carried out inside the call that got it.
#pragma once

#include <memory>
#include <string>

#include "host/automation.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// Carries out the request; its result is the answer's value. NotSupported
// for a kind nobody handles.
Result<Variant> hostRequest(const std::shared_ptr<ExecutionContext>& context, const std::string& kind,
                            const json& payload);

}  // namespace host::chromium
