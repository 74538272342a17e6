#include "agent/login_window.h"

#include "agent/control_form_builders.h"
#include "agent/control_names.h"
#include "agent/login_state_task.h"
#include "agent/main_window_io.h"
#include "agent/text_helpers.h"
#include "agent/timer_step.h"
#include "base/codepage.h"

namespace agent {
namespace {

using namespace login_window;

// The pause before each step, and also the pause before a step is retried.
constexpr int kStepMs = 200;

}  // namespace

host::WindowForm loginWindowForm() {
  using host::ControlKind;
  host::WindowForm form;
  form.name = "LoginWindow";
  form.x = 50, form.y = 50, form.width = 343, form.height = 536;
  // The browser is larger than the window and sits at negative offsets inside the frame, so only a
  // part of the page, starting roughly 785 pixels across and 230 down, can be seen.
  host::ControlForm browser = formControl(kBrowser, ControlKind::kWebBrowser, -785, -230, 1200, 800);
  browser.container = std::string(kFrame);
  form.controls = {
      formControl(kFrame, ControlKind::kShapeBox, -8, 0, 344, 356),
      browser,
      formControl(kButton, ControlKind::kButton, 144, 408, 80, 32),
  };
  // The timers are only named here; the handlers start them by setting a period.
  form.timers = {std::string(kAfterClickTimer), std::string(kReportTimer), std::string(kPageLoadTimer),
                 std::string(kQuickLoginTimer)};
  return form;
}

void LoginWindow::open(host::Window& mainWindow) {
  host::WindowHandlers handlers;
  handlers.created = [this](host::Window& window) { created(window); };
  // The main window is captured by reference, so it has to outlive this window's timers.
  handlers.timer = [this, &mainWindow](host::Window& window, std::string_view timer) {
    if (timer == kPageLoadTimer) waitForLoginPage(window);
    else if (timer == kQuickLoginTimer) pressQuickLogin(window);
    else if (timer == kAfterClickTimer) waitAfterClick(window);
    else if (timer == kReportTimer) report(window, mainWindow);
  };
  // The button has no action.
  context_.host.loadWindow(loginWindowForm(), std::move(handlers), /*modal=*/true);
}

void LoginWindow::bindDriver(host::Window& window) {
  const host::WindowHandle browserWindow = window.controlHandle(kBrowser);
  // A zero handle means there is no browser control to bind to.
  if (browserWindow == 0) return;
  PageDriverAccess driver(context_.values);
  if (driver) driver->bindToWindow(browserWindow);
}

void LoginWindow::created(host::Window& window) {
  bindDriver(window);
  if (context_.ended() || window.isDestroyed()) return;
  if (host::BrowserControl* browser = window.browser(kBrowser))
    browser->browserNavigate(context_.settings.loginOrigin + "/member/login.jhtml");
  window.setTimerPeriod(kPageLoadTimer, kStepMs);
}

void LoginWindow::waitForLoginPage(host::Window& window) {
  TimerStep step(context_, window, kPageLoadTimer);
  waitForComplete(context_.host, window, kBrowser);
  if (step.stopped()) return;
  const bool complete = readyStateOf(window, kBrowser) == host::kReadyStateComplete;
  step.next(complete ? kQuickLoginTimer : kPageLoadTimer, kStepMs);
}

void LoginWindow::pressQuickLogin(host::Window& window) {
  TimerStep step(context_, window, kQuickLoginTimer);
  bool found = false;
  const host::WindowHandle browserWindow = window.controlHandle(kBrowser);
  if (browserWindow != 0) {
    PageDriverAccess driver(context_.values);
    if (!driver) return;
    driver->bindToWindow(browserWindow);
    host::ObjectHolder button;
    found = driver->findElement("id=J_SubmitQuick", button);
    if (found) driver->clickElement(button);
    button.clear();
  }
  step.next(found ? kAfterClickTimer : kReportTimer, kStepMs);
}

void LoginWindow::waitAfterClick(host::Window& window) {
  TimerStep step(context_, window, kAfterClickTimer);
  waitForComplete(context_.host, window, kBrowser);
  if (step.stopped()) return;
  const bool complete = readyStateOf(window, kBrowser) == host::kReadyStateComplete;
  step.next(complete ? kReportTimer : kAfterClickTimer, kStepMs);
}

void LoginWindow::report(host::Window& window, host::Window& mainWindow) {
  static const std::string kLogout = base::ansi("退出");
  static const std::string kAvatarEnd = base::ansi("的头像");
  static const std::string kNotLoggedIn = base::ansi("没登录！");
  static const std::string kLoggedInStart = base::ansi("恭喜！您的淘宝账号");
  static const std::string kLoggedInEnd = base::ansi("已登录！");

  TimerStep step(context_, window, kReportTimer);
  host::BrowserControl* browser = window.browser(kBrowser);
  if (!browser) return;
  // Read at once, without waiting for the reload.
  browser->browserRefresh();
  ProgramValues& values = context_.values;
  std::string html, failure;
  if (!readPage(*browser, values.loginDocument, html, &failure)) {
    // A page that could not be read says nothing about the login: wait for
    // the reload to complete and report again.
    appendToLog(mainWindow, failure + "\r\n");
    step.next(kAfterClickTimer, kStepMs);
    return;
  }
  if (findText(html, kLogout, 1) == -1) {
    mainWindow.setStatusText(main_window::kStatusBar, 0, kNotLoggedIn);
  } else {
    const std::string nickname = extractBetween(html, "alt=", kAvatarEnd);
    mainWindow.setStatusText(main_window::kStatusBar, 0, kLoggedInStart + nickname + kLoggedInEnd);
  }
  context_.host.destroyWindow(window);
}

}  // namespace agent
