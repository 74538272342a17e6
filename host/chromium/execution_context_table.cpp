#include "host/chromium/execution_context_table.h"

#include <algorithm>
#include <chrono>

namespace host::chromium {

std::shared_ptr<ExecutionContext> ExecutionContextTable::created(const std::shared_ptr<Session>& session,
                                                                 const std::string& sessionId, const json& description,
                                                                 std::weak_ptr<PageTarget> page, bool installEarly) {
  const json& aux = description.value("auxData", json::object());
  auto context = std::make_shared<ExecutionContext>();
  context->session = session;
  context->sessionId = sessionId;
  context->id = description.value("id", 0);
  context->uniqueId = description.value("uniqueId", "");
  context->frameId = aux.value("frameId", "");
  context->page = std::move(page);
  if (installEarly) context->earlyInstall.posted();
  std::lock_guard<std::mutex> lock(mutex_);
  contexts_[{sessionId, context->id}] = context;
  if (aux.value("isDefault", false) && !context->frameId.empty()) frameDefaults_[context->frameId] = context;
  changed_.notify_all();
  return context;
}

void ExecutionContextTable::destroyed(const std::string& sessionId, int contextId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = contexts_.find({sessionId, contextId});
  if (it == contexts_.end()) return;
  it->second->markGone();
  auto frame = frameDefaults_.find(it->second->frameId);
  if (frame != frameDefaults_.end() && frame->second == it->second) frameDefaults_.erase(frame);
  contexts_.erase(it);
  changed_.notify_all();
}

void ExecutionContextTable::sessionGone(const std::string& sessionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    if (it->first.first == sessionId) {
      it->second->markGone();
      it = contexts_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = frameDefaults_.begin(); it != frameDefaults_.end();) {
    if (it->second->sessionId == sessionId) it = frameDefaults_.erase(it);
    else ++it;
  }
  changed_.notify_all();
}

void ExecutionContextTable::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Contexts are not touched: defaultContext() looks one up before it tests `closed_`, so one that
  // is still alive is still returned.
  closed_ = true;
  changed_.notify_all();
}

std::shared_ptr<ExecutionContext> ExecutionContextTable::liveDefault(const std::string& frameId) const {
  auto it = frameDefaults_.find(frameId);
  return it != frameDefaults_.end() && it->second->alive ? it->second : nullptr;
}

std::shared_ptr<ExecutionContext> ExecutionContextTable::defaultContext(const std::string& frameId, int waitMs,
                                                                        const std::function<bool()>& pageAlive) const {
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (;;) {
    if (auto context = liveDefault(frameId)) return context;
    // `pageAlive` runs with the mutex held, so it must not call back into this table.
    if (closed_ || !pageAlive()) return nullptr;
    // The deadline is fixed before the loop, so wake-ups for other frames do not lengthen the
    // wait. The last look catches a context that came just as time ran out. With `waitMs` at 0 or
    // below, the wait ends at once.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return liveDefault(frameId);
  }
}

}  // namespace host::chromium
