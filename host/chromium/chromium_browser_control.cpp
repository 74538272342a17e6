#include "host/chromium/chromium_browser_control.h"

#include <chrono>

#include "host/chromium/frame_browser.h"
#include "host/chromium/input_events.h"
#include "host/platform_names.h"
#include "base/codepage.h"

namespace host::chromium {
namespace {

// How long a page's renderer may take to answer before it counts as stuck.
constexpr int kStuckPageMs = 1000;

constexpr uintptr_t kLeftBit = 0x1, kRightBit = 0x2, kMiddleBit = 0x10;

// Win32 MK_ bits to the buttons held.
int buttonsOf(uintptr_t wParam) {
  int buttons = 0;
  if (wParam & kLeftBit) buttons |= mouseButtonBit(MouseButton::kLeft);
  if (wParam & kRightBit) buttons |= mouseButtonBit(MouseButton::kRight);
  if (wParam & kMiddleBit) buttons |= mouseButtonBit(MouseButton::kMiddle);
  return buttons;
}

}  // namespace

ChromiumBrowserControl::ChromiumBrowserControl(Browser& browser, WindowRegistry& registry, WindowHandle parentWindow)
    : browser_(browser), registry_(registry) {
  getObjectMessage_ = registry_.registerMessage(kGetObjectMessage);
  renderingWindow_ = registry_.createWindow(parentWindow, std::string(kRenderingWindowClass),
                                            [this](const WindowMessage& message) { return answer(message); });
  ensurePage();
}

ChromiumBrowserControl::~ChromiumBrowserControl() {
  registry_.destroyWindow(renderingWindow_);
  if (page_) page_->setEventListener({});
}

bool ChromiumBrowserControl::ensurePage(bool goBack, std::string* error) {
  bool current = page_ && page_->alive() && generation_ == browser_.generation() && browser_.running();
  if (current) return true;
  if (page_) lastAddress_ = page_->address();
  if (!browser_.start(error)) {
    page_.reset();
    return false;
  }
  if (page_ && page_->alive() && generation_ == browser_.generation()) return true;
  return openPage(/*recreated=*/page_ != nullptr || generation_ >= 0, goBack);
}

bool ChromiumBrowserControl::openPage(bool recreated, bool goBack) {
  if (page_) page_->setEventListener({});
  page_.reset();
  std::string error;
  page_ = PageTarget::create(browser_.connection(), browser_.shared(), &error);
  generation_ = browser_.generation();
  if (!page_) {
    browser_.log().write("chromium: " + error);
    return false;
  }
  std::weak_ptr<Subscribers> subscribers = subscribers_;
  GuiThreadQueue* queue = &browser_.events();
  page_->setEventListener([subscribers, queue](const std::string& method, const json& params) {
    auto live = subscribers.lock();
    if (!live || live->count == 0) return;
    queue->post([subscribers, method, params] {
      auto target = subscribers.lock();
      if (!target) return;
      std::map<int, EventHandler> handlers;
      {
        std::lock_guard<std::mutex> lock(target->mutex);
        handlers = target->handlers;
      }
      for (auto& [id, handler] : handlers) handler(method, params);
    });
  });
  page_->setScreencastAutoAcknowledge(screencastAutoAck_);
  // A page lost (with its browser): show again what it showed, so that a task
  // waiting for it finds it again.
  if (recreated && goBack && !lastAddress_.empty()) page_->navigate(lastAddress_);
  if (recreated && subscribers_->count > 0) {
    queue->post([subscribers] {
      auto target = subscribers.lock();
      if (!target) return;
      std::map<int, EventHandler> handlers;
      {
        std::lock_guard<std::mutex> lock(target->mutex);
        handlers = target->handlers;
      }
      for (auto& [id, handler] : handlers) handler("Host.pageRecreated", json::object());
    });
  }
  return true;
}

std::shared_ptr<PageTarget> ChromiumBrowserControl::page() { return ensurePage() ? page_ : nullptr; }

void ChromiumBrowserControl::replaceStuckPage() {
  // A renderer busy for good (a script that never ends, a dialog loop while
  // the page parses) never commits a navigation to its own site: the next
  // one would wait for ever. A new page gets a renderer of its own.
  Reply probe = page_->pageSession()->call("Runtime.evaluate", {{"expression", "0"}, {"silent", true}}, kStuckPageMs);
  if (probe.error != AutomationError::kTimeout) return;
  browser_.log().write("chromium: the page did not answer within " + std::to_string(kStuckPageMs) +
                       " ms; it is replaced by a new one");
  openPage(/*recreated=*/true, /*goBack=*/false);
}

void ChromiumBrowserControl::browserNavigate(std::string_view url) {
  if (!ensurePage(/*goBack=*/false)) return;
  replaceStuckPage();
  if (!page_) return;
  page_->navigate(base::ansiToUtf8(url));
}

int ChromiumBrowserControl::browserReadyState() {
  if (generation_ >= 0 && (!page_ || !browser_.running() || generation_ != browser_.generation())) {
    // The browser died (or another control started it again): start it and
    // reopen the page, at most once a second, as callers poll this.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextRestart_) return kReadyStateUninitialized;
    nextRestart_ = now + std::chrono::seconds(1);
    if (!ensurePage()) return kReadyStateUninitialized;
  }
  if (!page_) return kReadyStateUninitialized;
  return page_->readyState();
}

void ChromiumBrowserControl::browserDocument(ObjectHolder& holder) {
  holder.clear();
  if (!ensurePage()) return;
  Result<Variant> document = frameDocument(page_, page_->targetId(), browser_.callTimeout());
  if (document.ok() && document.value.type() == Variant::Type::kObject) holder = document.value.objectValue();
}

void ChromiumBrowserControl::browserRefresh() {
  if (!ensurePage()) return;
  // The reload starts from the event loop, as the embedded control's does: until
  // events are next dispatched the document shown stays readable, so a caller
  // that reads right after asking reads the page it asked to reload.
  page_->requestReload();
  std::weak_ptr<PageTarget> page = page_;
  browser_.events().post([page] {
    if (auto target = page.lock()) target->sendReload();
  });
}

std::string ChromiumBrowserControl::browserNavigationError() {
  if (!page_ || !browser_.running() || generation_ != browser_.generation()) return "";
  return base::utf8ToAnsi(page_->navigationError());
}

Reply ChromiumBrowserControl::call(std::string_view method, json params, int timeoutMs) {
  std::string error;
  if (!ensurePage(/*goBack=*/true, &error)) return Reply{AutomationError::kBrowserGone, {}, error};
  return page_->pageSession()->call(method, std::move(params), timeoutMs);
}

void ChromiumBrowserControl::post(std::string_view method, json params) {
  if (!ensurePage()) return;
  page_->pageSession()->post(method, std::move(params));
}

int ChromiumBrowserControl::subscribe(EventHandler handler) {
  std::lock_guard<std::mutex> lock(subscribers_->mutex);
  int id = subscribers_->nextId++;
  subscribers_->handlers[id] = std::move(handler);
  subscribers_->count = static_cast<int>(subscribers_->handlers.size());
  return id;
}

void ChromiumBrowserControl::unsubscribe(int id) {
  std::lock_guard<std::mutex> lock(subscribers_->mutex);
  subscribers_->handlers.erase(id);
  subscribers_->count = static_cast<int>(subscribers_->handlers.size());
}

void ChromiumBrowserControl::setScreencastAutoAcknowledge(bool on) {
  screencastAutoAck_ = on;
  if (page_) page_->setScreencastAutoAcknowledge(on);
}

std::optional<intptr_t> ChromiumBrowserControl::answer(const WindowMessage& message) {
  if (message.message == getObjectMessage_) {
    ObjectHolder document;
    browserDocument(document);
    return registry_.tokenForObject(document);
  }
  if (message.message == kMouseMove || message.message == kLeftButtonDown || message.message == kLeftButtonUp) {
    dispatchMouse(message.message, message.wParam, message.lParam);
    return 0;
  }
  return 0;
}

void ChromiumBrowserControl::dispatchMouse(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!ensurePage()) return;
  MouseInput input;
  input.x = mouseX(lParam);
  input.y = mouseY(lParam);
  input.buttons = buttonsOf(wParam);
  if (message == kLeftButtonDown) {
    input.kind = MouseInput::Kind::kPressed;
    input.button = MouseButton::kLeft;
    input.buttons |= mouseButtonBit(MouseButton::kLeft);
  } else if (message == kLeftButtonUp) {
    input.kind = MouseInput::Kind::kReleased;
    input.button = MouseButton::kLeft;
    input.buttons &= ~mouseButtonBit(MouseButton::kLeft);
  }
  auto session = page_->pageSession();
  session->call("Input.dispatchMouseEvent", mouseEventParams(input));
  // One more round trip on the same session: a navigation the click started
  // has been reported by the time it returns.
  if (message == kLeftButtonUp) session->call("Runtime.evaluate", {{"expression", "0"}, {"silent", true}});
}

}  // namespace host::chromium
