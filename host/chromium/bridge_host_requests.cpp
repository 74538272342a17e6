#include "host/chromium/bridge_host_requests.h"

#include "host/chromium/bridge_request.h"
#include "host/chromium/browser.h"
#include "host/chromium/page_target.h"

namespace host::chromium {
namespace {

// Runs code as a global script of the context (execScript): top-level
// declarations become globals, as with a script element.
Result<Variant> evaluateScript(const std::shared_ptr<ExecutionContext>& context, const std::string& code) {
  auto session = context->session.lock();
  if (!session || !context->alive) return AutomationError::kEmptyObject;
  json params = contextTarget(*context);
  params["expression"] = code;
  params["objectGroup"] = "agent-eval";
  params["silent"] = true;
  params["returnByValue"] = false;
  Reply reply = session->call("Runtime.evaluate", params);
  session->post("Runtime.releaseObjectGroup", {{"objectGroup", "agent-eval"}});
  if (!reply.ok()) return callFailure(*context, reply.error);
  if (reply.result.contains("exceptionDetails")) return AutomationError::kScriptException;
  return Variant();
}

}  // namespace

Result<Variant> hostRequest(const std::shared_ptr<ExecutionContext>& context, const std::string& kind,
                            const json& payload) {
  if (kind == "evaluate") return evaluateScript(context, payload.is_string() ? payload.get<std::string>() : "");
  HostRequestHandler handler;
  if (auto page = context->page.lock()) {
    if (const auto& shared = page->shared()) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      auto it = shared->hostRequests.find(kind);
      if (it != shared->hostRequests.end()) handler = it->second;
    }
  }
  if (!handler) return AutomationError::kNotSupported;
  return handler(context, payload);
}

}  // namespace host::chromium
