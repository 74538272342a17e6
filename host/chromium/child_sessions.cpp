#include "host/chromium/child_sessions.h"

namespace host::chromium {

const json& autoAttachParameters() {
  static const json parameters = {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};
  return parameters;
}

void postIdentity(Session& session, const SessionIdentity& identity) {
  if (!identity.locale.empty()) session.post("Emulation.setLocaleOverride", {{"locale", identity.locale}});
  if (identity.userAgentOverride.is_object()) session.post("Emulation.setUserAgentOverride", identity.userAgentOverride);
}

void setUpChildSession(Connection& connection, Session& parent, const json& params, const SessionIdentity& identity) {
  auto child = connection.session(params.value("sessionId", ""));
  if (!child) return;
  std::string type = params["targetInfo"].value("type", "");
  if (type == "iframe" || type == "page") {
    // The frame's own documents live in this session.
    child->post("Page.enable");
    child->post("Runtime.enable");
    child->post("Inspector.enable");
    postIdentity(*child, identity);
    child->post("Target.setAutoAttach", autoAttachParameters());
    child->post("Runtime.runIfWaitingForDebugger");
    return;
  }
  child->post("Runtime.runIfWaitingForDebugger");
  parent.post("Target.detachFromTarget", {{"sessionId", child->id()}});
}

void answerDialog(Session& session, const json& params, CollapsingLog& log) {
  json answer = {{"accept", true}};
  if (params.value("type", "") == "prompt") answer["promptText"] = params.value("defaultPrompt", "");
  session.post("Page.handleJavaScriptDialog", answer);
  log.write("chromium: answered " + params.value("type", "") + " dialog on " + params.value("url", "") + ": " +
            params.value("message", ""));
}

}  // namespace host::chromium
