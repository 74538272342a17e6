#include "host/chromium/bridge_install.h"

#include <optional>
#include <string>

#include "host/chromium/bridge_request.h"
#include "host/chromium/bridge_script.h"
#include "host/chromium/browser.h"
#include "host/chromium/page_target.h"

namespace host::chromium {

namespace {

json installParameters(const ExecutionContext& context) {
  json params = contextTarget(context);
  params["expression"] = std::string(bridgeInstallExpression());
  params["objectGroup"] = "agent-bridge";
  params["silent"] = true;
  params["returnByValue"] = false;
  return params;
}

// Says once per browser each compatibility script that did not load (in
// every context alike, as a rule): its members are missing from then on.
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

// Keeps the bridge object an install answered.
AutomationError adopt(ExecutionContext& context, Session& session, Reply& reply) {
  context.bridgeObjectId = reply.result["result"].value("objectId", "");
  if (context.bridgeObjectId.empty()) return AutomationError::kScriptException;
  if (reply.result["result"].value("className", "") == "BridgeWithLoadFailures") reportLoadFailures(context, session);
  return AutomationError::kNone;
}

// An install that answered with a bridge object.
bool installed(const Reply& reply) {
  return reply.ok() && !reply.result.contains("exceptionDetails") && reply.result.contains("result") &&
         !reply.result["result"].value("objectId", "").empty();
}

}  // namespace

void installBridgeEarly(const std::shared_ptr<ExecutionContext>& context) {
  auto session = context->session.lock();
  if (!session) {
    context->earlyInstall.answered(Reply{AutomationError::kBrowserGone, {}, "session closed"}, false);
    return;
  }
  // Weak: replies of contexts long gone (a storm of navigations) touch nothing.
  std::weak_ptr<ExecutionContext> weak = context;
  session->post("Runtime.evaluate", installParameters(*context), [weak](const Reply& reply) {
    if (auto context = weak.lock()) context->earlyInstall.answered(reply, context->alive);
  });
}

AutomationError ensureBridge(ExecutionContext& context) {
  if (!context.bridgeObjectId.empty()) return AutomationError::kNone;
  auto session = context.session.lock();
  if (!session || !context.alive) return AutomationError::kEmptyObject;
  // An install under way is waited for, never sent twice; one that failed
  // is made again here, which reports its failure as it always did.
  bool inFlight = false;
  std::optional<Reply> early = context.earlyInstall.take(session->defaultTimeoutMs(), &inFlight);
  if (early && installed(*early) && context.alive) return adopt(context, *session, *early);
  // The protocol says the document is going (it navigated): so would an
  // install sent now.
  if (early && early->error == AutomationError::kEmptyObject) return AutomationError::kEmptyObject;
  if (inFlight) return callFailure(context, AutomationError::kTimeout);
  if (!context.alive) return AutomationError::kEmptyObject;
  ++context.lazyInstalls;
  Reply reply = session->call("Runtime.evaluate", installParameters(context));
  if (!reply.ok()) return callFailure(context, reply.error);
  if (reply.result.contains("exceptionDetails")) {
    std::shared_ptr<PageTarget> page = context.page.lock();
    base::Log& log = page ? page->shared()->log : base::standardErrorLog();
    log.write("chromium: the bridge did not install: " + reply.result["exceptionDetails"].dump().substr(0, 400));
    return AutomationError::kScriptException;
  }
  return adopt(context, *session, reply);
}

}  // namespace host::chromium
