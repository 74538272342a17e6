#include "host/chromium/bridge_request.h"

#include <algorithm>
#include <vector>

#include "host/chromium/bridge_compact.h"
#include "host/chromium/bridge_install.h"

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
