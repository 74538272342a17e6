// ExecutionContextTable: the live execution contexts of one page, per
// (session, context id), and the default (main world) context of each frame.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/chromium/execution_context.h"

namespace host::chromium {

// Fed from the I/O thread with the Runtime events of the page's sessions;
// read from the GUI thread. A context leaves the table (and its `alive` turns
// false) when it is destroyed, cleared, its renderer crashes or its session
// ends. Thread-safe.
class ExecutionContextTable {
 public:
  // Runtime.executionContextCreated on `session`; the context refers to
  // `page` (its owner). With `installEarly` its early install reads as in
  // flight before any other thread can see the context (the caller posts it).
  std::shared_ptr<ExecutionContext> created(const std::shared_ptr<Session>& session, const std::string& sessionId,
                                            const json& description, std::weak_ptr<PageTarget> page,
                                            bool installEarly);
  // Runtime.executionContextDestroyed.
  void destroyed(const std::string& sessionId, int contextId);
  // Every context of the session is gone (cleared, crashed, detached).
  void sessionGone(const std::string& sessionId);
  // The page is gone: waiters stop waiting.
  void close();

  // The default context of a frame, waiting up to `waitMs` for one to exist;
  // null when there is none, or at once once the table is closed or
  // `pageAlive` says false.
  std::shared_ptr<ExecutionContext> defaultContext(const std::string& frameId, int waitMs,
                                                   const std::function<bool()>& pageAlive) const;

 private:
  std::shared_ptr<ExecutionContext> liveDefault(const std::string& frameId) const;  // mutex held

  mutable std::mutex mutex_;  // guards: contexts_, frameDefaults_, closed_
  mutable std::condition_variable changed_;
  std::map<std::pair<std::string, int>, std::shared_ptr<ExecutionContext>> contexts_;
  std::map<std::string, std::shared_ptr<ExecutionContext>> frameDefaults_;
  bool closed_ = false;
};

}  // namespace host::chromium
