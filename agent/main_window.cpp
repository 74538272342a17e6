/*
 * Builds the main window's form and routes its events to the objects that do the work. The
 * creation handler walks through a start-up that binds the page driver, shows the login window
 * modally, opens a search page and finally arms the first-connect timer. After that, clicks and
 * timer ticks arrive by name and go to the link and the tasks in parts_.
 */
#include "agent/main_window.h"

#include "agent/control_form_builders.h"
#include "agent/control_names.h"
#include "agent/main_window_io.h"

namespace agent {
namespace {

using namespace main_window;

}  // namespace

// Controls are named by the constants of control_names.h, the same ones the handlers compare with
// and the tasks use for lookups, so a control renamed in only one place is no longer found.
host::WindowForm mainWindowForm() {
  using host::ControlKind;
  using host::ScrollBars;
  host::WindowForm form;
  form.name = "MainWindow";
  form.x = 50, form.y = 50, form.width = 1400, form.height = 768;
  form.controls = {
      formControl(kBrowser, ControlKind::kWebBrowser, 360, 8, 1032, 640),
      formEditBox(kResultBox, 40, 8, 304, 144, ScrollBars::kVertical),
      formEditBox(kSendBox, 40, 160, 216, 56, ScrollBars::kVertical),
      formControl(kSendButton, ControlKind::kButton, 267, 168, 80, 32, "发送数据"),
      formControl(kCheckCountLabel, ControlKind::kTransparentLabel, 192, 224, 136, 24),
      formControl(kTaskPageLabel, ControlKind::kTransparentLabel, 192, 256, 136, 32),
      formControl(kCheckedPageLabel, ControlKind::kTransparentLabel, 192, 288, 120, 24),
      formControl(kLoginButton, ControlKind::kButton, 8, 304, 88, 24, "自动登录账号"),
      formControl(kStopButton, ControlKind::kButton, 96, 304, 72, 24, "停止时钟"),
      formEditBox(kClickHtmlBox, 16, 360, 216, 160, ScrollBars::kBoth),
      formControl(kClickLengthLabel, ControlKind::kTransparentLabel, 240, 392, 72, 24),
      formEditBox(kRefreshHtmlBox, 16, 520, 216, 144, ScrollBars::kBoth),
      formControl(kRefreshLengthLabel, ControlKind::kTransparentLabel, 240, 560, 72, 24),
      formControl(kRefreshStartLabel, ControlKind::kTransparentLabel, 16, 664, 208, 24),
      formControl(kRefreshReplyLabel, ControlKind::kTransparentLabel, 16, 696, 208, 24),
      formEditBox(kUrlBox, 256, 664, 1016, 40, ScrollBars::kNone, /*singleLine=*/true),
      formControl(kNavigateButton, ControlKind::kButton, 1280, 664, 104, 40),
      formControl(kStatusBar, ControlKind::kStatusBar, 0, 719, 1394, 20),
  };
  // Names only, without periods: startUp arms kFirstConnectTimer as its last step, and
  // SearchPageTask arms its own timers when it needs a tick.
  form.timers = {std::string(kReconnectTimer), std::string(kPollTimer),         std::string(kLoginStateTimer),
                 std::string(kPageCheckTimer), std::string(kNextPageTimer),     std::string(kFirstConnectTimer),
                 std::string(kRefreshTimer),   std::string(kSpareTimer)};
  form.tcpClients = {std::string(kClient)};
  return form;
}

// The handlers capture this, so the MainWindow object, like its parts, must outlive the returned
// window.
std::shared_ptr<host::Window> MainWindow::open() {
  host::WindowHandlers handlers;
  handlers.created = [this](host::Window& window) { startUp(window); };
  handlers.clicked = [this](host::Window& window, std::string_view button) { clicked(window, button); };
  handlers.timer = [this](host::Window& window, std::string_view name) { timer(window, name); };
  // The form has a single TCP client, so the second argument is not needed to tell senders apart.
  handlers.dataArrived = [this](host::Window& window, std::string_view) { parts_.link.dataArrived(window); };
  return context_.host.loadWindow(mainWindowForm(), std::move(handlers), /*modal=*/false);
}

void MainWindow::startUp(host::Window& window) {
  {
    // A failed bind does not stop the sequence; later operations bind again.
    PageDriverAccess driver(context_.values);
    // The inner scope ends the driver access before the wait and the modal login below. Held any
    // longer, it would keep pageDriverCalls above zero, and a program end in that time would have
    // to park the driver instead of destroying it.
    const host::WindowHandle browserWindow = window.controlHandle(kBrowser);
    if (driver && browserWindow != 0) driver->bindToWindow(browserWindow);
  }
  context_.host.delayWithEvents(200);
  // The wait dispatches events, and one of them may end the program or destroy the window. The
  // check after the login window is there for the same reason.
  if (context_.ended() || window.isDestroyed()) return;
  parts_.loginWindow.open(window);
  if (context_.ended() || window.isDestroyed()) return;
  if (host::BrowserControl* browser = window.browser(kBrowser))
    browser->browserNavigate(context_.settings.searchOrigin + "/search?q=123");
  // Armed last, so this timer cannot start the connection while the login window is still open. A
  // missing browser control skips the navigation but not this step.
  window.setTimerPeriod(kFirstConnectTimer, kLinkStepMs);
}

void MainWindow::clicked(host::Window& window, std::string_view button) {
  if (button == kSendButton) {
    // The text goes out exactly as typed; no "$" fields are added.
    sendToController(window, window.text(kSendBox));
  } else if (button == kNavigateButton) {
    if (host::BrowserControl* browser = window.browser(kBrowser)) browser->browserNavigate(window.text(kUrlBox));
  } else if (button == kLoginButton) {
    parts_.loginWindow.open(window);
  } else if (button == kStopButton) {
    // Stops reconnecting and the timed polls only; tasks and received data go on.
    window.setTimerPeriod(kReconnectTimer, 0);
    window.setTimerPeriod(kPollTimer, 0);
  }
}

// At most one branch runs for a tick. The SearchPageTask handlers set their own timer to 0 before
// they wait, so the same timer does not re-enter them while they pump events.
void MainWindow::timer(host::Window& window, std::string_view name) {
  if (name == kFirstConnectTimer) parts_.link.connectFirst(window);
  else if (name == kReconnectTimer) parts_.link.reconnect(window);
  else if (name == kPollTimer) parts_.link.poll(window);
  else if (name == kLoginStateTimer) parts_.loginState.checkLoginState(window);
  else if (name == kPageCheckTimer) parts_.searchPage.checkPage(window);
  else if (name == kNextPageTimer) parts_.searchPage.clickNextPage(window);
  else if (name == kRefreshTimer) parts_.searchPage.refreshAttempt(window);
}

}  // namespace agent
