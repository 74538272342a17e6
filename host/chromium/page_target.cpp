#include "host/chromium/page_target.h"

#include "host/chromium/bridge_install.h"
#include "host/chromium/browser.h"
#include "host/chromium/child_sessions.h"

namespace host::chromium {

std::shared_ptr<PageTarget> PageTarget::create(const std::shared_ptr<Connection>& connection,
                                               std::shared_ptr<BrowserShared> shared, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return nullptr;
  };
  auto browser = connection->browserSession();
  // A window of its own: the window's size is the size a page sees, and the
  // view of each control sizes its own.
  Reply created = browser->call("Target.createTarget", {{"url", "about:blank"}, {"newWindow", true}});
  if (!created.ok()) return fail("cannot open a page: " + created.message);
  std::shared_ptr<PageTarget> page(new PageTarget());
  page->targetId_ = created.result.value("targetId", "");
  page->readyState_ = ReadyStateMachine(page->targetId_);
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
  // Network events tell the main document's HTTP status; no bodies are kept.
  Reply network = session.call("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}});
  if (!network.ok()) return fail("Network.enable failed: " + network.message);
  session.call("Page.setLifecycleEventsEnabled", {{"enabled", true}});
  session.call("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
  postIdentity(session, {page->shared_->locale, page->shared_->userAgentOverride});
  session.call("Target.setAutoAttach", autoAttachParameters());
  Reply tree = session.call("Page.getFrameTree");
  if (tree.ok()) {
    std::lock_guard<std::mutex> lock(page->mutex_);
    page->readyState_.setInitialLoader(tree.result["frameTree"]["frame"].value("loaderId", ""));
  }
  return page;
}

// Posted, not called, so that dropping the last reference does not wait for the browser.
PageTarget::~PageTarget() {
  if (browserSession_ && browserSession_->alive()) browserSession_->post("Target.closeTarget", {{"targetId", targetId_}});
}

bool PageTarget::alive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !closed_ && pageSession_ && pageSession_->alive();
}

bool PageTarget::crashed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readyState_.isCrashed();
}

int PageTarget::readyState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || !pageSession_->alive()) return 0;
  return readyState_.readyState();
}

std::string PageTarget::navigationError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readyState_.navigationError();
}

std::string PageTarget::address() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address_;
}

// The request is counted before the command goes out, so its answer cannot arrive ahead of its
// number. With requests 1 and 2 in quick succession, a failure of 1 is not the latest and is
// ignored; only 2 can set the error.
void PageTarget::navigate(const std::string& utf8Url) {
  uint64_t request = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request = readyState_.requested();
    address_ = utf8Url;
  }
  std::weak_ptr<PageTarget> self = weak_from_this();
  pageSession_->post("Page.navigate", {{"url", utf8Url}}, [self, request](const Reply& reply) {
    if (auto page = self.lock()) page->onNavigateAnswer(request, reply);
  });
}

// Request numbers start at 1, so the 0 given for the blank document never counts as the latest:
// its answer lowers the awaited count, and even a failure cannot ask for another blank document.
void PageTarget::onNavigateAnswer(uint64_t request, const Reply& reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!readyState_.navigateAnswered(request, reply)) return;
  // Refused: show a blank document, as a browser does, rather than leave the
  // old one standing as if it were the page asked for.
  std::weak_ptr<PageTarget> self = weak_from_this();
  pageSession_->post("Page.navigate", {{"url", "about:blank"}}, [self](const Reply& blank) {
    if (auto page = self.lock()) page->onNavigateAnswer(0, blank);
  });
}

void PageTarget::reload() {
  requestReload();
  sendReload();
}

// The number is dropped because a reload's answer is not matched to a request; reloadAnswered()
// only lowers the count raised here. Each requestReload() therefore needs one sendReload(), or the
// ready state stays at 1.
void PageTarget::requestReload() {
  std::lock_guard<std::mutex> lock(mutex_);
  readyState_.requested();
}

void PageTarget::sendReload() {
  std::weak_ptr<PageTarget> self = weak_from_this();
  pageSession_->post("Page.reload", json::object(), [self](const Reply&) {
    if (auto page = self.lock()) {
      std::lock_guard<std::mutex> lock(page->mutex_);
      page->readyState_.reloadAnswered();
    }
  });
}

std::shared_ptr<ExecutionContext> PageTarget::defaultContext(const std::string& frameId, int waitMs) const {
  return contexts_.defaultContext(frameId, waitMs, [this] { return pageSession_->alive(); });
}

void PageTarget::setEventListener(EventListener listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = std::move(listener);
}

void PageTarget::setScreencastAutoAcknowledge(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  screencastAutoAck_ = on;
}

void PageTarget::onSessionEvent(Session& session, const std::string& method, const json& params) {
  if (method == "Target.attachedToTarget") {
    if (auto connection = connection_.lock()) setUpChildSession(*connection, session, params, {shared_->locale, shared_->userAgentOverride});
    return;
  }
  if (method == "Page.javascriptDialogOpening") answerDialog(session, params, shared_->dialogLog);
  if (method == "Runtime.executionContextCreated") {
    std::shared_ptr<Session> shared;
    if (auto connection = connection_.lock()) shared = connection->session(session.id());
    const json& description = params["context"];
    bool early = &session == pageSession_.get() && isTopDocumentWorld(description);
    auto context = contexts_.created(shared, session.id(), description, weak_from_this(), early);
    if (early) installBridgeEarly(context);
  } else if (method == "Runtime.executionContextDestroyed") {
    contexts_.destroyed(session.id(), params.value("executionContextId", 0));
  } else if (method == "Runtime.executionContextsCleared" || method == "Inspector.targetCrashed") {
    contexts_.sessionGone(session.id());
  }
  if (&session != pageSession_.get()) return;

  // A completed load is when logins and other cookies have settled.
  if (method == "Page.loadEventFired" && browserSession_ && shared_) shared_->cookies.refresh(*browserSession_);

  EventListener listener;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (method == "Inspector.targetCrashed") readyState_.crashed();
    else if (method.rfind("Page.", 0) == 0 || method == "Network.responseReceived") readyState_.pageEvent(method, params);
    if (method == "Page.frameNavigated") noteCommit(params["frame"]);
    if (method == "Page.screencastFrame" && screencastAutoAck_)
      session.post("Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}});
    listener = listener_;
  }
  if (listener) listener(method, params);
}

bool PageTarget::isTopDocumentWorld(const json& description) const {
  const json& aux = description.value("auxData", json::object());
  if (!aux.value("isDefault", false) || aux.value("frameId", "") != targetId_) return false;
  // A blank document (the first of every page) is mostly replaced before
  // anyone reads it: it installs on its first call, if any.
  const std::string origin = description.value("origin", "");
  return !origin.empty() && origin != "null" && origin != "://";
}

// Only the main frame counts: no parent, and an id equal to the target's. An error page carries
// the address that failed in unreachableUrl, which is preferred to its own url.
void PageTarget::noteCommit(const json& frame) {
  if (frame.contains("parentId") || frame.value("id", "") != targetId_) return;
  std::string url = frame.value("unreachableUrl", frame.value("url", ""));
  if (!url.empty() && url != "about:blank") address_ = std::move(url);
}

// A closed child session only loses its contexts. For the page session closed_ is set first, so
// alive() is already false when the context table closes.
void PageTarget::onSessionClosed(Session& session) {
  contexts_.sessionGone(session.id());
  if (&session != pageSession_.get()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  contexts_.close();
}

}  // namespace host::chromium
