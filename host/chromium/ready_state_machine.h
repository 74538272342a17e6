// ReadyStateMachine: the READYSTATE of a page's main frame, worked out from
// the protocol's events alone (never read from the old document).
#pragma once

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

  // We asked for a navigation or a reload (its answer comes later).
  void requested();
  // The answer to our Page.navigate; to our Page.reload.
  void navigateAnswered(const Reply& reply);
  void reloadAnswered();
  // A Page.* event of the page session (events of other frames are ignored).
  void pageEvent(const std::string& method, const json& params);
  // The renderer crashed.
  void crashed();

  bool isCrashed() const { return crashed_; }
  // 0 before anything was asked for and after a crash; 1 while a navigation
  // is asked for, started or loading; 4 once the main frame's current
  // document has fired load.
  int readyState() const;

 private:
  template <class Iterator>
  void settle(Iterator begin, Iterator end);  // remembers loaders that are over

  std::string mainFrameId_;
  bool everRequested_ = false;
  bool crashed_ = false;
  int awaitingAnswers_ = 0;         // our navigate/reload commands not yet answered
  bool rendererRequested_ = false;  // the page asked to navigate; not started yet
  std::deque<std::string> navigating_;  // loader ids started, not yet committed
  std::deque<std::string> settled_;     // recent loader ids that committed or stopped
  std::string currentLoader_;
  bool loadFired_ = false;
};

}  // namespace host::chromium
