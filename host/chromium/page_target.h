// PageTarget: one page of the browser with its frames, the sessions of its
// out-of-process frames, their execution contexts and the ready state.
// The parts live in their own units: ExecutionContextTable,
// ReadyStateMachine, and child_sessions (frame sessions and dialogs).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/chromium/cdp_connection.h"
#include "host/chromium/execution_context.h"
#include "host/chromium/execution_context_table.h"
#include "host/chromium/ready_state_machine.h"

namespace host::chromium {

struct BrowserShared;

// Created on the GUI thread; its events are handled on the I/O thread as they
// arrive (never queued behind a blocking call): execution contexts per frame,
// the ready state, dialogs (answered at once: alert and confirm accepted,
// prompt given its default text, beforeunload accepted; each logged to
// stderr), auto-attached frames of other sites (recursively), workers
// (released at once). Thread-safe.
class PageTarget : public SessionOwner, public std::enable_shared_from_this<PageTarget> {
 public:
  using EventListener = std::function<void(const std::string& method, const json& params)>;

  // Opens a new page (about:blank) and attaches to it; null with `error` set
  // on failure. GUI thread.
  static std::shared_ptr<PageTarget> create(const std::shared_ptr<Connection>& connection,
                                            std::shared_ptr<BrowserShared> shared, std::string* error);
  // Closes the page in the browser (best effort).
  ~PageTarget() override;

  // The target id, which is also the main frame's id.
  const std::string& targetId() const { return targetId_; }
  std::shared_ptr<Session> pageSession() const { return pageSession_; }
  const std::shared_ptr<BrowserShared>& shared() const { return shared_; }
  // False once the page's session is gone (page closed, browser gone).
  bool alive() const;
  bool crashed() const;

  // READYSTATE: 0 before any navigation was asked for (the initial blank
  // page), and while the page is gone or crashed; 1 from the moment a
  // navigation or reload is asked for or the page starts one itself until the
  // main frame's current document has fired load; then 4.
  int readyState() const;
  // Why the last navigation asked for shows no page of its own ("" when it
  // does, or is under way); see ReadyStateMachine::navigationError.
  std::string navigationError() const;
  // The address the page was last asked to show, or that its main frame
  // committed since (a clicked link; for an error page the address that
  // failed); "" before either. Blank documents leave it.
  std::string address() const;
  // Start a navigation / reload; return at once. GUI thread.
  void navigate(const std::string& utf8Url);
  void reload();
  // reload() in two halves: the ready state reads 1 from requestReload(); the
  // reload itself goes out with sendReload().
  void requestReload();
  void sendReload();

  // The default (main world) context of a frame, waiting up to `waitMs` for
  // one to exist; null when there is none.
  std::shared_ptr<ExecutionContext> defaultContext(const std::string& frameId, int waitMs) const;

  // Events of the page session, delivered on the I/O thread (the listener
  // queues them for the GUI thread). Set before events matter; may be empty.
  void setEventListener(EventListener listener);
  // Acknowledge Page.screencastFrame on the I/O thread as it arrives.
  void setScreencastAutoAcknowledge(bool on);

  void onSessionEvent(Session& session, const std::string& method, const json& params) override;
  void onSessionClosed(Session& session) override;

 private:
  PageTarget() = default;
  void onNavigateAnswer(uint64_t request, const Reply& reply);
  void noteCommit(const json& frame);  // mutex held
  // The main world of the top frame's document, other than a blank one: its
  // bridge is installed as it appears (the first call on every page needs
  // it).
  bool isTopDocumentWorld(const json& description) const;
  std::string targetId_;
  std::shared_ptr<Session> pageSession_;
  std::shared_ptr<Session> browserSession_;
  std::weak_ptr<Connection> connection_;
  std::shared_ptr<BrowserShared> shared_;

  ExecutionContextTable contexts_;

  mutable std::mutex mutex_;  // guards: closed_, readyState_, address_, listener_, screencastAutoAck_
  bool closed_ = false;
  ReadyStateMachine readyState_{""};  // of the main frame, set by create()
  std::string address_;

  EventListener listener_;
  bool screencastAutoAck_ = false;
};

}  // namespace host::chromium
