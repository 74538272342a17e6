#include "host/chromium/ready_state_machine.h"

#include <algorithm>

namespace host::chromium {
namespace {

bool isSameDocument(const std::string& type) { return type == "sameDocument" || type == "historySameDocument"; }

}  // namespace

void ReadyStateMachine::setInitialLoader(const std::string& loaderId) {
  if (currentLoader_.empty()) currentLoader_ = loaderId;
}

int ReadyStateMachine::readyState() const {
  if (crashed_ || !everRequested_) return 0;
  if (awaitingAnswers_ > 0 || rendererRequested_ || !navigating_.empty() || !loadFired_) return 1;
  return 4;
}

uint64_t ReadyStateMachine::requested() {
  everRequested_ = true;
  ++awaitingAnswers_;
  error_.clear();
  return ++lastRequest_;
}

void ReadyStateMachine::reloadAnswered() {
  if (awaitingAnswers_ > 0) --awaitingAnswers_;
}

bool ReadyStateMachine::navigateAnswered(uint64_t request, const Reply& reply) {
  if (awaitingAnswers_ > 0) --awaitingAnswers_;
  // Only the latest request speaks for what is shown: an earlier one that
  // a later one replaced answers "net::ERR_ABORTED".
  const bool latest = request != 0 && request == lastRequest_;
  if (!reply.ok()) {
    if (!latest || reply.error == AutomationError::kBrowserGone) return false;
    error_ = reply.message.empty() ? std::string("navigation refused") : reply.message;
    everRequested_ = true;
    ++awaitingAnswers_;  // the blank document the caller asks for now
    return true;
  }
  const bool download = reply.result.value("isDownload", false);
  if (latest && reply.result.contains("errorText"))
    error_ = reply.result.value("errorText", "") + (download ? " (download)" : "");
  std::string loader = reply.result.value("loaderId", "");
  if (loader.empty()) return false;  // same-document navigation: nothing to wait for
  // A failed request still commits an error page, and a download ends in
  // frameStoppedLoading: neither is decided here. A navigation that started
  // without its start event seen yet is waited for.
  bool failed = reply.result.contains("errorText") || download;
  bool known = std::find(navigating_.begin(), navigating_.end(), loader) != navigating_.end() ||
               std::find(settled_.begin(), settled_.end(), loader) != settled_.end();
  if (!failed && !known && loader != currentLoader_) navigating_.push_back(loader);
  return false;
}

void ReadyStateMachine::crashed() {
  crashed_ = true;
  navigating_.clear();
  rendererRequested_ = false;
  loadFired_ = false;
}

template <class Iterator>
void ReadyStateMachine::settle(Iterator begin, Iterator end) {
  for (; begin != end; ++begin) {
    settled_.push_back(*begin);
    if (settled_.size() > 32) settled_.pop_front();
  }
}

std::string ReadyStateMachine::statusError(const std::string& loader) const {
  for (const auto& [id, status] : statuses_)
    if (id == loader && status >= 400) return "HTTP " + std::to_string(status);
  return std::string();
}

void ReadyStateMachine::pageEvent(const std::string& method, const json& params) {
  // Only the main frame's navigations decide the ready state.
  if (method == "Page.frameNavigated") {
    const json& frame = params["frame"];
    if (frame.contains("parentId") || frame.value("id", "") != mainFrameId_) return;
    currentLoader_ = frame.value("loaderId", "");
    loadFired_ = false;
    // An error page is no page, nor is the server's answer with an HTTP
    // error; any other document of the page's own is, and ends what our
    // navigation's failure said; the blank document shown for a refusal
    // leaves it.
    if (frame.contains("unreachableUrl")) {
      if (error_.empty()) error_ = "error page for " + frame.value("unreachableUrl", "");
    } else if (frame.value("url", "") != "about:blank") {
      error_ = statusError(currentLoader_);
    }
    crashed_ = false;
    rendererRequested_ = false;
    auto it = std::find(navigating_.begin(), navigating_.end(), currentLoader_);
    if (it != navigating_.end()) {
      settle(navigating_.begin(), it + 1);
      navigating_.erase(navigating_.begin(), it + 1);
    }
    settle(&currentLoader_, &currentLoader_ + 1);
    return;
  }
  if (params.value("frameId", "") != mainFrameId_) return;
  if (method == "Network.responseReceived") {
    // The main document's answer comes before its commit; its status is
    // kept for it (and taken at once by a document already committed).
    if (params.value("type", "") != "Document") return;
    const std::string loader = params.value("loaderId", "");
    const json& response = params.contains("response") ? params["response"] : json::object();
    statuses_.emplace_back(loader, response.value("status", 0));
    if (statuses_.size() > 8) statuses_.pop_front();
    if (loader == currentLoader_ && error_.empty()) error_ = statusError(loader);
    return;
  }
  if (method == "Page.lifecycleEvent") {
    if (params.value("name", "") == "load" && params.value("loaderId", "") == currentLoader_) loadFired_ = true;
  } else if (method == "Page.frameRequestedNavigation") {
    if (params.value("disposition", "currentTab") == "currentTab") {
      everRequested_ = true;
      rendererRequested_ = true;
    }
  } else if (method == "Page.frameStartedNavigating") {
    everRequested_ = true;
    rendererRequested_ = false;
    std::string loader = params.value("loaderId", "");
    if (!isSameDocument(params.value("navigationType", "")) && loader != currentLoader_ &&
        std::find(navigating_.begin(), navigating_.end(), loader) == navigating_.end())
      navigating_.push_back(loader);
  } else if (method == "Page.frameStoppedLoading" || method == "Page.downloadWillBegin") {
    // Nothing is loading any more: navigations that did not commit (a 204, a
    // download, a cancelled one) are over.
    settle(navigating_.begin(), navigating_.end());
    navigating_.clear();
    rendererRequested_ = false;
  }
}

}  // namespace host::chromium
