// ChromiumBrowserControl: the browser control (BrowserControl) over one page
// of the shared Chromium.
//
//   host::chromium::Browser browser(settings);
//   host::chromium::ChromiumBrowserControl control(browser, registry, parentWindow);
//   control.browserNavigate("http://a.test/");
//   ... pump until control.browserReadyState() == 4 ...
//   host::ObjectHolder document;
//   control.browserDocument(document);
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/browser_control.h"
#include "host/chromium/browser.h"
#include "host/chromium/page_target.h"
#include "host/window_registry.h"

namespace host::chromium {

// One page target per control; all controls of a Browser share its profile,
// so they share cookies. GUI thread only; `browser` and `registry` must
// outlive the control.
//
// The control registers its rendering window, class "Internet Explorer_Server",
// as a child of `parentWindow` in the registry. That window answers:
//   - the registered message "WM_HTML_GETOBJECT" with
//     registry.tokenForObject(current document) (0 when there is none);
//   - 0x200 (move), 0x201 (left down), 0x202 (left up): wParam holds the MK_
//     button bits (1 left, 2 right, 0x10 middle), lParam x and y (signed 16
//     bits each, host::mouseX/mouseY) in CSS pixels of the main frame's
//     viewport; each becomes an Input.dispatchMouseEvent on the page session,
//     done when the send returns.
// The document object answers queryInterface(IHTMLDocument) with itself.
//
// When the browser died, the next navigate/document/refresh/ready-state read
// (or call/post) starts it again and opens a new page for this control, which
// goes back to the address the lost page showed (a navigate goes to its own);
// subscribers then get the event "Host.pageRecreated" (params {}), e.g. to
// restart a screencast. So they do when a navigation is asked for while the
// page's renderer does not answer within a second (a script that never ends,
// a dialog loop): the navigation goes to a new page, with a renderer of its
// own, as the stuck one would never commit it.
class ChromiumBrowserControl : public BrowserControl {
 public:
  // Handlers run on the GUI thread from Browser::dispatchEvents().
  using EventHandler = std::function<void(const std::string& method, const json& params)>;

  ChromiumBrowserControl(Browser& browser, WindowRegistry& registry, WindowHandle parentWindow);
  ~ChromiumBrowserControl() override;
  ChromiumBrowserControl(const ChromiumBrowserControl&) = delete;
  ChromiumBrowserControl& operator=(const ChromiumBrowserControl&) = delete;

  void browserNavigate(std::string_view url) override;  // url in the code page
  int browserReadyState() override;
  void browserDocument(ObjectHolder& holder) override;
  void browserRefresh() override;
  std::string browserNavigationError() override;
  WindowHandle renderingWindow() const override { return renderingWindow_; }

  // The page session, for the view channel: send a command and wait for its
  // answer (timeout < 0: the browser's call deadline), or send without
  // waiting. Both open the page first when needed.
  Reply call(std::string_view method, json params = json::object(), int timeoutMs = -1);
  void post(std::string_view method, json params = json::object());
  // Subscribes to the page session's events; returns an id for unsubscribe.
  int subscribe(EventHandler handler);
  void unsubscribe(int id);
  // Acknowledge Page.screencastFrame on the I/O thread as each arrives (the
  // event is still delivered to subscribers).
  void setScreencastAutoAcknowledge(bool on);

  Browser& browser() { return browser_; }
  // The current page (opened anew when needed); null when the browser cannot
  // start.
  std::shared_ptr<PageTarget> page();
  // The current page without opening one.
  std::shared_ptr<PageTarget> currentPage() const { return page_; }

 private:
  struct Subscribers {
    std::mutex mutex;  // guards: handlers, nextId
    std::map<int, EventHandler> handlers;
    int nextId = 1;
    std::atomic<int> count{0};
  };

  // Opens the page when there is none or its browser died (starting the
  // browser again); a page reopened after a browser's death goes back to the
  // address the lost one showed unless `goBack` is false.
  bool ensurePage(bool goBack = true, std::string* error = nullptr);
  // Opens a new page in the running browser in place of the current one.
  bool openPage(bool recreated, bool goBack);
  // Before a navigation: a page whose renderer does not answer is replaced.
  void replaceStuckPage();
  std::optional<intptr_t> answer(const WindowMessage& message);
  void dispatchMouse(uint32_t message, uintptr_t wParam, intptr_t lParam);

  Browser& browser_;
  WindowRegistry& registry_;
  WindowHandle renderingWindow_ = 0;
  uint32_t getObjectMessage_ = 0;
  std::shared_ptr<PageTarget> page_;
  int generation_ = -1;
  std::string lastAddress_;  // UTF-8, of the page lost with its browser
  std::chrono::steady_clock::time_point nextRestart_{};
  bool screencastAutoAck_ = false;
  std::shared_ptr<Subscribers> subscribers_ = std::make_shared<Subscribers>();
};

}  // namespace host::chromium
