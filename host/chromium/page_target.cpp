#include "host/chromium/page_target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace host::chromium {
namespace {

const json kAutoAttach = {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}};

bool isSameDocument(const std::string& type) { return type == "sameDocument" || type == "historySameDocument"; }

void logDialog(const json& params) {
  std::fprintf(stderr, "chromium: answered %s dialog on %s: %s\n", params.value("type", "").c_str(),
               params.value("url", "").c_str(), params.value("message", "").c_str());
}

}  // namespace

std::shared_ptr<PageTarget> PageTarget::create(const std::shared_ptr<Connection>& connection,
                                               std::shared_ptr<BrowserShared> shared, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return nullptr;
  };
  auto browser = connection->browserSession();
  Reply created = browser->call("Target.createTarget", {{"url", "about:blank"}});
  if (!created.ok()) return fail("cannot open a page: " + created.message);
  std::shared_ptr<PageTarget> page(new PageTarget());
  page->targetId_ = created.result.value("targetId", "");
  page->browserSession_ = browser;
  page->connection_ = connection;
  page->shared_ = std::move(shared);
  Reply attached = browser->call("Target.attachToTarget", {{"targetId", page->targetId_}, {"flatten", true}});
  if (!attached.ok()) {
    browser->post("Target.closeTarget", {{"targetId", page->targetId_}});
    return fail("cannot attach to the page: " + attached.message);
  }
  page->pageSession_ = connection->adoptSession(attached.result.value("sessionId", ""), page->targetId_, "page", {});
  page->pageSession_->setOwner(page);  // events reach the page only once its fields are set
  Session& session = *page->pageSession_;
  for (const char* method : {"Page.enable", "Runtime.enable", "Inspector.enable"}) {
    Reply enabled = session.call(method);
    if (!enabled.ok()) return fail(std::string(method) + " failed: " + enabled.message);
  }
  session.call("Page.setLifecycleEventsEnabled", {{"enabled", true}});
  session.call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  session.call("Target.setAutoAttach", kAutoAttach);
  Reply tree = session.call("Page.getFrameTree");
  if (tree.ok()) {
    std::lock_guard<std::mutex> lock(page->mutex_);
    const json& frame = tree.result["frameTree"]["frame"];
    if (page->currentLoader_.empty()) page->currentLoader_ = frame.value("loaderId", "");
  }
  return page;
}

PageTarget::~PageTarget() {
  if (browserSession_ && browserSession_->alive()) browserSession_->post("Target.closeTarget", {{"targetId", targetId_}});
}

bool PageTarget::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !closed_ && pageSession_ && pageSession_->alive();
}

bool PageTarget::crashed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return crashed_;
}

int PageTarget::readyState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || crashed_ || !pageSession_->alive() || !everRequested_) return 0;
  if (awaitingAnswers_ > 0 || rendererRequested_ || !navigating_.empty() || !loadFired_) return 1;
  return 4;
}

void PageTarget::navigate(const std::string& utf8Url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    everRequested_ = true;
    ++awaitingAnswers_;
  }
  std::weak_ptr<PageTarget> self = weak_from_this();
  pageSession_->post("Page.navigate", {{"url", utf8Url}}, [self](const Reply& reply) {
    if (auto page = self.lock()) page->onNavigateAnswer(reply);
  });
}

void PageTarget::reload() {
  requestReload();
  sendReload();
}

void PageTarget::requestReload() {
  std::lock_guard<std::mutex> lock(mutex_);
  everRequested_ = true;
  ++awaitingAnswers_;
}

void PageTarget::sendReload() {
  std::weak_ptr<PageTarget> self = weak_from_this();
  pageSession_->post("Page.reload", json::object(), [self](const Reply&) {
    if (auto page = self.lock()) {
      std::lock_guard<std::mutex> lock(page->mutex_);
      if (page->awaitingAnswers_ > 0) --page->awaitingAnswers_;
    }
  });
}

void PageTarget::onNavigateAnswer(const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (awaitingAnswers_ > 0) --awaitingAnswers_;
  if (!reply.ok()) return;
  std::string loader = reply.result.value("loaderId", "");
  if (loader.empty()) return;  // same-document navigation: nothing to wait for
  // A failed request still commits an error page, and a download ends in
  // frameStoppedLoading: neither is decided here. A navigation that started
  // without its start event seen yet is waited for.
  bool failed = reply.result.contains("errorText") || reply.result.value("isDownload", false);
  bool known = std::find(navigating_.begin(), navigating_.end(), loader) != navigating_.end() ||
               std::find(settled_.begin(), settled_.end(), loader) != settled_.end();
  if (!failed && !known && loader != currentLoader_) navigating_.push_back(loader);
}

std::shared_ptr<ExecutionContext> PageTarget::defaultContext(const std::string& frameId, int waitMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (;;) {
    auto it = frameDefaults_.find(frameId);
    if (it != frameDefaults_.end() && it->second->alive) return it->second;
    if (closed_ || !pageSession_->alive()) return nullptr;
    if (contextsChanged_.wait_until(lock, deadline) == std::cv_status::timeout) {
      it = frameDefaults_.find(frameId);
      return it != frameDefaults_.end() && it->second->alive ? it->second : nullptr;
    }
  }
}

std::vector<std::shared_ptr<ExecutionContext>> PageTarget::liveContexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<ExecutionContext>> live;
  for (auto& [key, context] : contexts_)
    if (context->alive) live.push_back(context);
  return live;
}

void PageTarget::setEventListener(EventListener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void PageTarget::setScreencastAutoAcknowledge(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  screencastAutoAck_ = on;
}

void PageTarget::contextsGone(const std::string& sessionId) {
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    if (it->first.first == sessionId) {
      it->second->alive = false;
      it = contexts_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = frameDefaults_.begin(); it != frameDefaults_.end();) {
    if (it->second->sessionId == sessionId) it = frameDefaults_.erase(it);
    else ++it;
  }
  contextsChanged_.notify_all();
}

void PageTarget::configureChild(Session& parent, const json& params) {
  auto connection = connection_.lock();
  if (!connection) return;
  auto child = connection->session(params.value("sessionId", ""));
  if (!child) return;
  std::string type = params["targetInfo"].value("type", "");
  if (type == "iframe" || type == "page") {
    // The frame's own documents live in this session: track its contexts and
    // dialogs, and attach to its own out-of-process children too.
    child->post("Page.enable");
    child->post("Runtime.enable");
    child->post("Inspector.enable");
    child->post("Target.setAutoAttach", kAutoAttach);
    child->post("Runtime.runIfWaitingForDebugger");
    return;
  }
  // Workers: let them run and let go (staying attached keeps them alive).
  child->post("Runtime.runIfWaitingForDebugger");
  parent.post("Target.detachFromTarget", {{"sessionId", child->id()}});
}

void PageTarget::onSessionEvent(Session& session, const std::string& method, const json& params) {
  if (method == "Target.attachedToTarget") {
    configureChild(session, params);
    return;
  }
  if (method == "Page.javascriptDialogOpening") {
    json answer = {{"accept", true}};
    if (params.value("type", "") == "prompt") answer["promptText"] = params.value("defaultPrompt", "");
    session.post("Page.handleJavaScriptDialog", answer);
    logDialog(params);
  }
  EventListener listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (method == "Runtime.executionContextCreated") {
      const json& description = params["context"];
      const json& aux = description.value("auxData", json::object());
      auto context = std::make_shared<ExecutionContext>();
      if (auto connection = connection_.lock()) context->session = connection->session(session.id());
      context->sessionId = session.id();
      context->id = description.value("id", 0);
      context->uniqueId = description.value("uniqueId", "");
      context->frameId = aux.value("frameId", "");
      context->page = weak_from_this();
      contexts_[{session.id(), context->id}] = context;
      if (aux.value("isDefault", false) && !context->frameId.empty()) frameDefaults_[context->frameId] = context;
      contextsChanged_.notify_all();
    } else if (method == "Runtime.executionContextDestroyed") {
      auto it = contexts_.find({session.id(), params.value("executionContextId", 0)});
      if (it != contexts_.end()) {
        it->second->alive = false;
        auto frame = frameDefaults_.find(it->second->frameId);
        if (frame != frameDefaults_.end() && frame->second == it->second) frameDefaults_.erase(frame);
        contexts_.erase(it);
        contextsChanged_.notify_all();
      }
    } else if (method == "Runtime.executionContextsCleared") {
      contextsGone(session.id());
    } else if (method == "Inspector.targetCrashed") {
      contextsGone(session.id());
      if (&session == pageSession_.get()) {
        crashed_ = true;
        navigating_.clear();
        rendererRequested_ = false;
        loadFired_ = false;
      }
    } else if (&session == pageSession_.get()) {
      onPageEvent(method, params);
    }
    if (&session == pageSession_.get()) {
      if (method == "Page.screencastFrame" && screencastAutoAck_)
        session.post("Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}});
      listener = listener_;
    }
  }
  if (listener) listener(method, params);
}

template <class Iterator>
void PageTarget::settle(Iterator begin, Iterator end) {
  for (; begin != end; ++begin) {
    settled_.push_back(*begin);
    if (settled_.size() > 32) settled_.pop_front();
  }
}

void PageTarget::onPageEvent(const std::string& method, const json& params) {
  // Only the main frame's navigations decide the ready state.
  if (method == "Page.frameNavigated") {
    const json& frame = params["frame"];
    if (frame.contains("parentId") || frame.value("id", "") != targetId_) return;
    currentLoader_ = frame.value("loaderId", "");
    loadFired_ = false;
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
  if (params.value("frameId", "") != targetId_) return;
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

void PageTarget::onSessionClosed(Session& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  contextsGone(session.id());
  if (&session == pageSession_.get()) {
    closed_ = true;
    contextsChanged_.notify_all();
  }
}

}  // namespace host::chromium
