// ReadyStateMachine: the READYSTATE of a page's main frame, and whether the
// last navigation asked for showed a page, worked out from the protocol's
// events alone (never read from the old document).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

#include "host/chromium/cdp_session.h"

namespace host::chromium {

// Fed, in the order they happen, with our own navigation requests and their
// answers, the main frame's page events and the renderer's crash. Needs no
// browser. Not thread-safe: the page target calls it under its lock.
class ReadyStateMachine {
 public:
  explicit ReadyStateMachine(std::string mainFrameId) : mainFrameId_(std::move(mainFrameId)) {}

  // The loader of the document shown when the page was opened.
  void setInitialLoader(const std::string& loaderId);

  // We asked for a navigation or a reload (its answer comes later); returns
  // the request's number for navigateAnswered.
  uint64_t requested();
  // The answer to our Page.navigate number `request`. True when the browser
  // refused the latest navigation asked for without starting it: the caller
  // then navigates to about:blank, so that the old document is not shown as
  // the new one, and gives that navigation's answer with `request` 0 (it is
  // already counted as awaited).
  bool navigateAnswered(uint64_t request, const Reply& reply);
  void reloadAnswered();
  // A Page.* event or Network.responseReceived of the page session (events
  // of other frames are ignored).
  void pageEvent(const std::string& method, const json& params);
  // The renderer crashed.
  void crashed();

  bool isCrashed() const { return crashed_; }
  // "" while the latest navigation asked for is under way or once it (or a
  // later one the page started) committed its document; otherwise the
  // browser's error text: the refusal, the request's error ("net::..."; the
  // error page is shown, or nothing was committed: an HTTP 204, a download),
  // the address of an error page that a navigation of the page's own
  // committed, or "HTTP 404" (any status of 400 or more) when the server
  // answered the committed document with an error.
  const std::string& navigationError() const { return error_; }
  // 0 before anything was asked for and after a crash; 1 while a navigation
  // is asked for, started or loading; 4 once the main frame's current
  // document has fired load.
  int readyState() const;

 private:
  template <class Iterator>
  void settle(Iterator begin, Iterator end);  // remembers loaders that are over
  // The error a committed document's HTTP status makes: "HTTP 404", or "".
  std::string statusError(const std::string& loader) const;

  std::string mainFrameId_;
  bool everRequested_ = false;
  bool crashed_ = false;
  int awaitingAnswers_ = 0;         // our navigate/reload commands not yet answered
  bool rendererRequested_ = false;  // the page asked to navigate; not started yet
  std::deque<std::string> navigating_;  // loader ids started, not yet committed
  std::deque<std::string> settled_;     // recent loader ids that committed or stopped
  std::deque<std::pair<std::string, int>> statuses_;  // recent main documents' loader ids and HTTP statuses
  std::string currentLoader_;
  bool loadFired_ = false;
  uint64_t lastRequest_ = 0;
  std::string error_;
};

}  // namespace host::chromium
