#include "host/chromium/cdp_session.h"

#include <chrono>
#include <vector>

#include "host/chromium/protocol_error.h"

namespace host::chromium {

Session::Session(std::shared_ptr<Wire> wire, std::string id, std::string targetId, std::string targetType)
    : wire_(std::move(wire)), id_(std::move(id)), targetId_(std::move(targetId)), targetType_(std::move(targetType)) {}

bool Session::send(int64_t id, std::string_view method, json params) {
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!id_.empty()) message["sessionId"] = id_;
  return wire_->transport->send(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

Reply Session::call(std::string_view method, json params, int timeoutMs) {
  return callWith(method, std::move(params), timeoutMs, false);
}

Reply Session::callForRawAnswer(std::string_view method, json params, int timeoutMs) {
  return callWith(method, std::move(params), timeoutMs, true);
}

Reply Session::callWith(std::string_view method, json params, int timeoutMs, bool raw) {
  if (!alive()) return Reply{AutomationError::kBrowserGone, {}, "session closed"};
  int64_t id = wire_->nextId++;
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[id] = pending;
  }
  if (raw) wire_->expectRawAnswer(id);
  if (!send(id, method, std::move(params))) {
    if (raw) wire_->takeRawAnswer(id);
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(id);
    return Reply{AutomationError::kBrowserGone, {}, "write to the browser failed"};
  }
  if (timeoutMs < 0) timeoutMs = wire_->defaultTimeoutMs;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!pending->ready.wait_until(lock, deadline, [&] { return pending->done; })) {
    pending_.erase(id);
    if (raw) wire_->takeRawAnswer(id);
    return Reply{AutomationError::kTimeout, {}, "call passed its deadline"};
  }
  return std::move(pending->reply);
}

void Session::post(std::string_view method, json params, std::function<void(const Reply&)> onReply) {
  if (!alive()) {
    if (onReply) onReply(Reply{AutomationError::kBrowserGone, {}, "session closed"});
    return;
  }
  int64_t id = wire_->nextId++;
  if (onReply) {
    auto pending = std::make_shared<Pending>();
    pending->callback = std::move(onReply);
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[id] = pending;
  }
  if (!send(id, method, std::move(params))) {
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        pending = it->second;
        pending_.erase(it);
      }
    }
    if (pending && pending->callback) pending->callback(Reply{AutomationError::kBrowserGone, {}, "write failed"});
  }
}

void Session::setOwner(std::weak_ptr<SessionOwner> owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  owner_ = std::move(owner);
}

std::shared_ptr<SessionOwner> Session::owner() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return owner_.lock();
}

void Session::complete(int64_t id, Reply reply) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return;  // posted without interest, or past its deadline
    pending = it->second;
    pending_.erase(it);
    if (!pending->callback) {
      pending->reply = std::move(reply);
      pending->done = true;
      pending->ready.notify_all();
      return;
    }
  }
  pending->callback(reply);
}

void Session::close(AutomationError error) {
  alive_ = false;
  std::vector<std::shared_ptr<Pending>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, pending] : pending_) {
      if (pending->callback) {
        callbacks.push_back(pending);
      } else {
        pending->reply = Reply{error, {}, "session closed"};
        pending->done = true;
        pending->ready.notify_all();
      }
    }
    pending_.clear();
  }
  for (auto& pending : callbacks) pending->callback(Reply{error, {}, "session closed"});
}

}  // namespace host::chromium
