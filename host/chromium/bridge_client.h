// The host side of the bridge: installs it per context, sends requests, turns
// answers into Variants.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/automation.h"
#include "host/chromium/execution_context.h"

namespace host::chromium {

// Request ops, as bridge.js reads them.
namespace bridge_op {
constexpr char kRead = 'r', kWrite = 'w', kCall = 'c', kText = 's', kReadEach = 'e', kItems = 'i', kCount = 'n',
               kFlush = 'x', kWindowPath = 'p', kFrameOwner = 'o', kRawObject = 'h', kPlan = 'q';
}

// Handles every context has.
constexpr int64_t kWindowHandle = 1;
constexpr int64_t kDocumentHandle = 2;

// Installs the bridge in the context unless it is there. GUI thread.
AutomationError ensureBridge(ExecutionContext& context);

// One bridge request ([op, handle, name, args, releases]) answered by value;
// pending releases of the context travel with it. Errors: EmptyObject when the
// context is gone (before or during the call), Timeout, BrowserGone, or the
// translated protocol error.
Result<json> bridgeRequest(const std::shared_ptr<ExecutionContext>& context, char op, int64_t handle,
                           std::string_view name, json args);

// The same request answered as a Runtime object id (ops o and h), for
// protocol commands that take objects (DOM.describeNode). The caller releases
// the id (releaseRemoteObjectId).
Result<std::string> bridgeRequestObjectId(const std::shared_ptr<ExecutionContext>& context, char op, int64_t handle,
                                          json args);
void releaseRemoteObjectId(const std::shared_ptr<ExecutionContext>& context, const std::string& objectId);

// A Variant as a bridge argument: texts converted to UTF-8, objects of the
// same context by handle. False (TypeMismatch) for an object of another
// context or an empty holder.
bool encodeArgument(const Variant& value, const ExecutionContext& context, json& out);

// An encoded answer as a Variant, texts converted to the code page, objects
// as new remote objects of the context; host requests carried out.
Result<Variant> decodeAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer);

// A batch answer (ops e and i) of `expected` values, in the bridge's compact
// text. Appends the decoded values to `out` in order (host requests carried
// out); false (out unchanged) for an answer of the wrong shape or length.
bool decodeBatchAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer, size_t expected,
                       std::vector<Result<Variant>>& out);

// The answer to a plan (op q) of `reads`. False (out unchanged) for an
// answer of the wrong shape.
bool decodePlanAnswer(const std::shared_ptr<ExecutionContext>& context, const json& answer,
                      std::span<const PlannedRead> reads, std::vector<PlannedAnswer>& out);

// Handles as the bridge's handle-list text: "5-9,12" (runs of consecutive
// handles as ranges).
std::string handleListText(std::span<const int64_t> handles);

// Error kind of a bridge failure code ("m", "t", "x", "g", "a", "u").
AutomationError bridgeErrorKind(std::string_view code);

// The number of objects in the context's handle table (the window and the
// document included) once pending releases are applied. For tests and the
// benchmark.
Result<int> liveHandleCount(const std::shared_ptr<ExecutionContext>& context);

// Releases are flushed on their own once this many are waiting. They travel
// as ranges, so a large batch stays a short text; a flush of its own costs
// the page a call, so few are better.
constexpr size_t kReleaseBatch = 4096;
void flushReleasesSoon(const std::shared_ptr<ExecutionContext>& context);

}  // namespace host::chromium
