// Connection: the DevTools protocol over one transport; routes answers and
// events by session.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/log.h"
#include "host/chromium/cdp_session.h"
#include "host/chromium/transport.h"

namespace host::chromium {

// Owns the transport's reading side. Answers go to their session's pending
// table; events go to the session's owner (I/O thread). Sessions of targets
// attached automatically (Target.attachedToTarget, flattened) are created here
// and inherit the owner of the session that reported them. When the transport
// ends, every session fails its pending calls at once with BrowserGone.
// Messages it cannot read are reported to `log`, which must outlive it.
class Connection {
 public:
  Connection(std::shared_ptr<Transport> transport, int defaultTimeoutMs, base::Log& log);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts reading. `onClosed` runs once on the I/O thread when the browser
  // went away (not after close()).
  void start(std::function<void()> onClosed);
  // Ends the connection (the browser exits when its pipe closes). GUI thread.
  void close();
  bool closed() const { return wire_->closed; }

  std::shared_ptr<Session> browserSession() const { return browser_; }
  std::shared_ptr<Session> session(const std::string& id) const;
  // The session of an attach answer (it may already exist from the attach
  // event), owned by `owner` from now on.
  std::shared_ptr<Session> adoptSession(const std::string& id, const std::string& targetId, const std::string& type,
                                        std::weak_ptr<SessionOwner> owner);

  void setDefaultTimeout(int ms) { wire_->defaultTimeoutMs = ms; }

  // Handles one raw message as if read from the transport (the I/O thread's
  // entry point; public for tests with a stub transport).
  void handleMessage(std::string text);

 private:
  void handleClosed();
  // Fails every session's pending calls at once, its page told first.
  void closeAllSessions();
  std::shared_ptr<Session> getOrCreate(const std::string& id, const std::string& targetId, const std::string& type);

  base::Log& log_;
  std::shared_ptr<Wire> wire_;
  std::shared_ptr<Session> browser_;
  mutable std::mutex mutex_;  // guards: sessions_
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::function<void()> onClosed_;
};

}  // namespace host::chromium
