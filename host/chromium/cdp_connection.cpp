#include "host/chromium/cdp_connection.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/chromium/protocol_error.h"

namespace host::chromium {
namespace {

// The id of a message that did not parse, read from its start ({"id":N,...}),
// so the call it answers fails instead of waiting for its deadline.
int64_t leadingId(const std::string& text) {
  size_t at = text.find("\"id\":");
  if (at == std::string::npos || at > 16) return -1;
  return std::strtoll(text.c_str() + at + 5, nullptr, 10);
}

// Whether an answer ({"id":N,...}) carries a result rather than an error.
bool isResult(const std::string& text) {
  size_t at = text.find(',');
  return at != std::string::npos && text.compare(at + 1, 9, "\"result\":") == 0;
}

std::string sessionIdOf(const std::string& text) {
  size_t at = text.rfind("\"sessionId\":\"");
  if (at == std::string::npos) return "";
  size_t start = at + 13;
  size_t end = text.find('"', start);
  return end == std::string::npos ? "" : text.substr(start, end - start);
}

// Network events are asked for only for the HTTP status of documents: the
// others, several for each resource a page loads, are dropped unparsed. An
// event's text starts with its method; a response's names its type.
bool isUnreadNetworkEvent(const std::string& text) {
  constexpr std::string_view kNetwork = "{\"method\":\"Network.";
  constexpr std::string_view kResponse = "responseReceived\"";
  if (text.compare(0, kNetwork.size(), kNetwork) != 0) return false;
  if (text.compare(kNetwork.size(), kResponse.size(), kResponse) != 0) return true;
  return text.find("\"type\":\"Document\"") == std::string::npos;
}

}  // namespace

Connection::Connection(std::shared_ptr<Transport> transport, int defaultTimeoutMs, base::Log& log)
    : log_(log), wire_(std::make_shared<Wire>()) {
  wire_->transport = std::move(transport);
  wire_->defaultTimeoutMs = defaultTimeoutMs;
  browser_ = std::make_shared<Session>(wire_, "", "", "browser");
  sessions_[""] = browser_;
}

Connection::~Connection() { close(); }

void Connection::start(std::function<void()> onClosed) {
  onClosed_ = std::move(onClosed);
  wire_->transport->start([this](std::string message) { handleMessage(std::move(message)); },
                          [this] { handleClosed(); });
}

void Connection::close() {
  bool wasClosed = wire_->closed.exchange(true);
  wire_->transport->close();  // joins the reader, also after the browser went away by itself
  if (wasClosed) return;
  closeAllSessions();
}

void Connection::closeAllSessions() {
  std::map<std::string, std::shared_ptr<Session>> sessions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions.swap(sessions_);
  }
  for (auto& [id, session] : sessions) {
    // Owners first: a call that fails next must find its page already gone.
    if (auto owner = session->owner()) owner->onSessionClosed(*session);
    session->close(AutomationError::kBrowserGone);
  }
}

void Connection::handleClosed() {
  wire_->closed = true;
  closeAllSessions();
  if (onClosed_) onClosed_();
}

std::shared_ptr<Session> Connection::session(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Session> Connection::getOrCreate(const std::string& id, const std::string& targetId,
                                                 const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) return it->second;
  auto session = std::make_shared<Session>(wire_, id, targetId, type);
  if (wire_->closed) {
    session->close(AutomationError::kBrowserGone);
    return session;
  }
  sessions_[id] = session;
  return session;
}

std::shared_ptr<Session> Connection::adoptSession(const std::string& id, const std::string& targetId,
                                                  const std::string& type, std::weak_ptr<SessionOwner> owner) {
  auto session = getOrCreate(id, targetId, type);
  session->setOwner(std::move(owner));
  return session;
}

void Connection::handleMessage(std::string text) {
  // An answer its call takes unparsed (unless it is an error, read as usual).
  if (int64_t id = leadingId(text); id >= 0 && wire_->takeRawAnswer(id)) {
    if (isResult(text)) {
      if (auto target = session(sessionIdOf(text))) target->complete(id, Reply{AutomationError::kNone, json(std::move(text)), ""});
      return;
    }
  }
  if (isUnreadNetworkEvent(text)) return;
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    int64_t id = leadingId(text);
    log_.write("chromium: unreadable protocol message (" + std::to_string(text.size()) + " bytes)");
    if (id >= 0) {
      if (auto target = session(sessionIdOf(text)))
        target->complete(id, Reply{AutomationError::kScriptException, {}, "unreadable answer"});
    }
    return;
  }
  std::string sessionId = message.value("sessionId", "");
  auto idField = message.find("id");
  if (idField != message.end() && idField->is_number_integer()) {
    auto target = session(sessionId);
    if (!target) return;
    Reply reply;
    auto error = message.find("error");
    if (error != message.end()) {
      reply.message = error->value("message", "");
      std::string data = error->value("data", "");
      if (!data.empty()) reply.message += ": " + data;
      reply.error = translateProtocolError(reply.message);
    } else {
      auto result = message.find("result");
      reply.result = result != message.end() ? std::move(*result) : json::object();
    }
    target->complete(idField->get<int64_t>(), std::move(reply));
    return;
  }
  auto methodField = message.find("method");
  if (methodField == message.end() || !methodField->is_string()) return;
  const std::string method = methodField->get<std::string>();
  auto paramsField = message.find("params");
  const json params = paramsField != message.end() ? std::move(*paramsField) : json::object();
  auto source = session(sessionId);
  if (!source) return;

  if (method == "Target.attachedToTarget") {
    const json& info = params.value("targetInfo", json::object());
    auto child = getOrCreate(params.value("sessionId", ""), info.value("targetId", ""), info.value("type", ""));
    if (auto owner = source->owner()) {
      if (!child->owner()) child->setOwner(owner);
      owner->onSessionEvent(*source, method, params);
    }
    return;
  }
  if (method == "Target.detachedFromTarget") {
    std::shared_ptr<Session> child;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = sessions_.find(params.value("sessionId", ""));
      if (it != sessions_.end()) {
        child = it->second;
        sessions_.erase(it);
      }
    }
    if (child) {
      if (auto owner = child->owner()) owner->onSessionClosed(*child);
      child->close(AutomationError::kEmptyObject);
    }
    if (auto owner = source->owner()) owner->onSessionEvent(*source, method, params);
    return;
  }
  if (auto owner = source->owner()) owner->onSessionEvent(*source, method, params);
}

}  // namespace host::chromium
