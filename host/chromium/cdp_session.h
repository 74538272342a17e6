// Session: one DevTools session (the browser's, a page's or a frame's), with
// its own table of pending calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "host/automation_error.h"
#include "host/chromium/transport.h"

namespace host::chromium {

using json = nlohmann::json;

// The answer to one command.
struct Reply {
  AutomationError error = AutomationError::kNone;
  json result;          // the command's result on success
  std::string message;  // the protocol's error message on failure
  bool ok() const { return error == AutomationError::kNone; }
};

// What sessions of one connection share: the transport, the id counter, the
// default deadline. Kept alive by every session, so a session outliving its
// connection fails its calls cleanly.
struct Wire {
  std::shared_ptr<Transport> transport;
  std::atomic<int64_t> nextId{1};
  std::atomic<int> defaultTimeoutMs{5000};
  std::atomic<bool> closed{false};

  // Ids of calls whose answers are handed over unparsed (callForRawAnswer).
  void expectRawAnswer(int64_t id) {
    std::lock_guard<std::mutex> lock(rawMutex);
    rawIds.insert(id);
  }
  // True once for an id that expects its answer unparsed.
  bool takeRawAnswer(int64_t id) {
    std::lock_guard<std::mutex> lock(rawMutex);
    return rawIds.erase(id) > 0;
  }

 private:
  std::mutex rawMutex;  // guards: rawIds
  std::unordered_set<int64_t> rawIds;
};

class Session;

// Receives the events of the sessions it owns, on the I/O thread, in order.
class SessionOwner {
 public:
  virtual ~SessionOwner() = default;
  virtual void onSessionEvent(Session& session, const std::string& method, const json& params) = 0;
  // The session ended (detached, target gone, browser gone).
  virtual void onSessionClosed(Session& session) = 0;
};

// Thread-safe. call() blocks the calling thread (never the I/O thread);
// post() never blocks. When the session ends every pending call fails at once.
class Session {
 public:
  Session(std::shared_ptr<Wire> wire, std::string id, std::string targetId, std::string targetType);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }  // "" for the browser session
  const std::string& targetId() const { return targetId_; }
  const std::string& targetType() const { return targetType_; }
  bool alive() const { return alive_ && !wire_->closed; }
  // The deadline of calls made without one.
  int defaultTimeoutMs() const { return wire_->defaultTimeoutMs; }

  // Sends the command and waits for its answer up to `timeoutMs` (< 0: the
  // connection's default). Failure kinds: Timeout, BrowserGone (session or
  // browser gone), or the translated protocol error.
  Reply call(std::string_view method, json params = json::object(), int timeoutMs = -1);
  // The same, for answers too big to parse as a whole (chunks of data): on
  // success the reply's `result` is a string, the answer message as it came;
  // a failure comes as call() gives it.
  Reply callForRawAnswer(std::string_view method, json params, int timeoutMs = -1);
  // Sends without waiting. `onReply`, when given, runs on the I/O thread with
  // the answer, or with the failure when the session ends first.
  void post(std::string_view method, json params = json::object(), std::function<void(const Reply&)> onReply = {});

  void setOwner(std::weak_ptr<SessionOwner> owner);
  std::shared_ptr<SessionOwner> owner() const;

  // I/O thread (the connection): an answer arrived; the session ended.
  void complete(int64_t id, Reply reply);
  void close(AutomationError error);

 private:
  struct Pending {
    bool done = false;
    Reply reply;
    std::function<void(const Reply&)> callback;
    std::condition_variable ready;
  };
  bool send(int64_t id, std::string_view method, json params);
  Reply callWith(std::string_view method, json params, int timeoutMs, bool raw);

  std::shared_ptr<Wire> wire_;
  const std::string id_, targetId_, targetType_;
  std::atomic<bool> alive_{true};
  mutable std::mutex mutex_;  // guards: pending_, owner_
  std::unordered_map<int64_t, std::shared_ptr<Pending>> pending_;
  std::weak_ptr<SessionOwner> owner_;
};

}  // namespace host::chromium
