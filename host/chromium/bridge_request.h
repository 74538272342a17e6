// The bridge's request transport: sends one request into a context's bridge
// (installed first when it is not there, bridge_install.h) as one
// Runtime.callFunctionOn.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/automation.h"
#include "host/chromium/bridge_wire.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// Handles every context has.
constexpr int64_t kWindowHandle = 1;
constexpr int64_t kDocumentHandle = 2;

// The function every request calls on the bridge object.
constexpr const char* kRunFunction = "function(q){return this.run(q)}";

// The context as the target of a Runtime command (its unique id when known).
json contextTarget(const ExecutionContext& context);
// A failure of a call into a context: a context that died meanwhile makes
// it "page gone", whatever the protocol said.
AutomationError callFailure(const ExecutionContext& context, AutomationError error);

// How long (ms) a batch request may keep the page's main thread before it
// answers with what it has: a fifth of the call deadline, so that a batch
// stays well inside it.
int pageWorkBudgetMs(const ExecutionContext& context);

// One bridge request ([op, handle, name, args, releases, budget]) answered by
// value; pending releases of the context travel with it, and the page's time
// budget (pageWorkBudgetMs). Errors: EmptyObject when the
// context is gone (before or during the call), Timeout, BrowserGone, or the
// translated protocol error.
Result<json> bridgeRequest(const std::shared_ptr<ExecutionContext>& context, BridgeOp op, int64_t handle,
                           std::string_view name, json args);

// The same request answered as a Runtime object id (ops o and h), for
// protocol commands that take objects (DOM.describeNode). The caller releases
// the id (releaseRemoteObjectId).
Result<std::string> bridgeRequestObjectId(const std::shared_ptr<ExecutionContext>& context, BridgeOp op, int64_t handle,
                                          json args);
void releaseRemoteObjectId(const std::shared_ptr<ExecutionContext>& context, const std::string& objectId);

// The number of objects in the context's handle table (the window and the
// document included) once pending releases are applied. For tests and the
// benchmark.
Result<int> liveHandleCount(const std::shared_ptr<ExecutionContext>& context);

}  // namespace host::chromium
