#include "host/chromium/bridge_request.h"

#include <algorithm>
#include <vector>

#include "host/chromium/bridge_compact.h"
#include "host/chromium/bridge_script.h"
#include "host/chromium/browser.h"
#include "host/chromium/page_target.h"

namespace host::chromium {

json contextTarget(const ExecutionContext& context) {
  if (!context.uniqueId.empty()) return {{"uniqueContextId", context.uniqueId}};
  return {{"contextId", context.id}};
}

AutomationError callFailure(const ExecutionContext& context, AutomationError error) {
  if (!context.alive) return AutomationError::kEmptyObject;
  return error;
}

int pageWorkBudgetMs(const ExecutionContext& context) {
  auto session = context.session.lock();
  int deadline = session ? session->defaultTimeoutMs() : 5000;
  return std::max(10, deadline / 5);
}


// Says once per browser each compatibility script that did not load (in
// every context alike, as a rule): its members are missing from then on.
namespace {

void reportLoadFailures(const ExecutionContext& context, Session& session) {
  std::shared_ptr<PageTarget> page = context.page.lock();
  if (!page) return;
  json params = {{"objectId", context.bridgeObjectId},
                 {"functionDeclaration", "function () { return this.loadFailures; }"},
                 {"returnByValue", true},
                 {"silent", true}};
  Reply reply = session.call("Runtime.callFunctionOn", std::move(params));
  const json* failures = reply.ok() ? &reply.result["result"]["value"] : nullptr;
  if (!failures || !failures->is_array()) return;
  BrowserShared& shared = *page->shared();
  for (const json& failure : *failures) {
    if (!failure.is_string()) continue;
    const std::string text = failure.get<std::string>();
    {
      std::lock_guard<std::mutex> lock(shared.mutex);
      if (!shared.compatLoadFailures.insert(text).second) continue;
    }
    shared.log.write("chromium: a compatibility script did not load, its members are missing: " + text);
  }
}

}  // namespace

AutomationError ensureBridge(ExecutionContext& context) {
  if (!context.bridgeObjectId.empty()) return AutomationError::kNone;
  auto session = context.session.lock();
  if (!session || !context.alive) return AutomationError::kEmptyObject;
  json params = contextTarget(context);
  params["expression"] = std::string(bridgeInstallExpression());
  params["objectGroup"] = "agent-bridge";
  params["silent"] = true;
  params["returnByValue"] = false;
  Reply reply = session->call("Runtime.evaluate", params);
  if (!reply.ok()) return callFailure(context, reply.error);
  if (reply.result.contains("exceptionDetails")) {
    std::shared_ptr<PageTarget> page = context.page.lock();
    base::Log& log = page ? page->shared()->log : base::standardErrorLog();
    log.write("chromium: the bridge did not install: " + reply.result["exceptionDetails"].dump().substr(0, 400));
    return AutomationError::kScriptException;
  }
  context.bridgeObjectId = reply.result["result"].value("objectId", "");
  if (context.bridgeObjectId.empty()) return AutomationError::kScriptException;
  if (reply.result["result"].value("className", "") == "BridgeWithLoadFailures") reportLoadFailures(context, *session);
  return AutomationError::kNone;
}

Result<json> bridgeRequest(const std::shared_ptr<ExecutionContext>& context, BridgeOp op, int64_t handle,
                           std::string_view name, json args) {
  if (!context || !context->alive) return AutomationError::kEmptyObject;
  if (AutomationError error = ensureBridge(*context); error != AutomationError::kNone) return error;
  auto session = context->session.lock();
  if (!session) return AutomationError::kEmptyObject;
  std::vector<int64_t> releases = context->takeReleases();
  json request = json::array({opText(op), handle, std::string(name), std::move(args), handleListText(releases),
                              pageWorkBudgetMs(*context)});
  json argument = json::object();
  argument["value"] = std::move(request);
  json params = {{"objectId", context->bridgeObjectId},
                 {"functionDeclaration", kRunFunction},
                 {"arguments", json::array({std::move(argument)})},
                 {"returnByValue", true},
                 {"silent", true}};
  Reply reply = session->call("Runtime.callFunctionOn", std::move(params));
  if (!reply.ok()) {
    for (int64_t released : releases) context->addRelease(released);  // try again with the next call
    return callFailure(*context, reply.error);
  }
  if (reply.result.contains("exceptionDetails")) return AutomationError::kScriptException;
  json& result = reply.result["result"];
  auto value = result.find("value");
  if (value == result.end()) return json();
  return std::move(*value);
}

Result<std::string> bridgeRequestObjectId(const std::shared_ptr<ExecutionContext>& context, BridgeOp op, int64_t handle,
                                          json args) {
  if (!context || !context->alive) return AutomationError::kEmptyObject;
  if (AutomationError error = ensureBridge(*context); error != AutomationError::kNone) return error;
  auto session = context->session.lock();
  if (!session) return AutomationError::kEmptyObject;
  json argument = json::object();
  argument["value"] = json::array({opText(op), handle, "", std::move(args), json::array()});
  json params = {{"objectId", context->bridgeObjectId},
                 {"functionDeclaration", kRunFunction},
                 {"arguments", json::array({std::move(argument)})},
                 {"returnByValue", false},
                 {"objectGroup", "agent-scratch"},
                 {"silent", true}};
  Reply reply = session->call("Runtime.callFunctionOn", std::move(params));
  if (!reply.ok()) return callFailure(*context, reply.error);
  if (reply.result.contains("exceptionDetails")) return AutomationError::kScriptException;
  std::string objectId = reply.result["result"].value("objectId", "");
  if (objectId.empty()) return AutomationError::kNoSuchMember;  // null: nothing there
  return objectId;
}

void releaseRemoteObjectId(const std::shared_ptr<ExecutionContext>& context, const std::string& objectId) {
  if (auto session = context->session.lock()) session->post("Runtime.releaseObject", {{"objectId", objectId}});
}

Result<int> liveHandleCount(const std::shared_ptr<ExecutionContext>& context) {
  Result<json> answer = bridgeRequest(context, BridgeOp::kHandleCount, kWindowHandle, "", json::array());
  if (!answer.ok()) return answer.error;
  if (!answer.value.is_array() || answer.value.size() < 2 || !answer.value[1].is_number()) return AutomationError::kTypeMismatch;
  return answer.value[1].get<int>();
}

}  // namespace host::chromium
