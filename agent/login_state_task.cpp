/*
 * Waits for pages, reads their HTML and answers the login-state task. begin() navigates and starts
 * a timer; checkLoginState() then waits for the page, reads it and sends an answer only if the
 * text settles the question. The wait runs other events, so its callers have to check again that
 * the program and the window still exist.
 */
#include "agent/login_state_task.h"

#include "agent/control_names.h"
#include "agent/main_window_io.h"
#include "agent/protocol.h"
#include "agent/text_helpers.h"
#include "base/codepage.h"

namespace agent {

void waitForComplete(host::GuiHost& host, host::Window& window, std::string_view browser) {
  // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
  // to 0x10 is 32 ms.
  const uint32_t start = host.tickCount();
  int completeReadings = 0;
  while (completeReadings < 2) {
    // Tested on each round before the window is used, because the events handled below may have
    // destroyed it.
    if (host.hasExited() || window.isDestroyed()) return;
    const uint32_t elapsed = host.tickCount() - start;
    if (elapsed >= static_cast<uint32_t>(kPageWaitLimitMs)) return;
    if (readyStateOf(window, browser) == host::kReadyStateComplete) {
      ++completeReadings;
      // Running events between the two readings gives a navigation that is still queued the chance
      // to change the state.
      host.processPendingEvents();
    } else {
      // Only an event can change the ready state: sleep until one comes
      // instead of reading it every millisecond.
      host.waitForEvents(kPageWaitLimitMs - static_cast<int>(elapsed));
    }
  }
}

int readyStateOf(host::Window& window, std::string_view browser) {
  host::BrowserControl* control = window.browser(browser);
  return control ? control->browserReadyState() : host::kReadyStateUninitialized;
}

bool readPage(host::BrowserControl& browser, host::ObjectHolder& document, std::string& html, std::string* error) {
  static const std::string kNotOpened = base::ansi("页面未打开：");
  static const std::string kNotRead = base::ansi("页面读取失败：");
  auto fail = [&](const std::string& line) {
    html.clear();
    if (error) *error = line;
    return false;
  };
  browser.browserDocument(document);
  if (const std::string failure = browser.browserNavigationError(); !failure.empty()) return fail(kNotOpened + failure);
  host::ObjectHolder body = document.readObject("body");
  if (body.isEmpty()) {
    const std::string failure = host::lastErrorText();
    return fail(kNotRead + (failure.empty() ? std::string("body") : failure));
  }
  html = body.readText("innerHTML");
  // Fetched before body.clear(), so that the text belongs to the innerHTML read.
  const std::string failure = host::lastErrorText();
  body.clear();
  return failure.empty() ? true : fail(kNotRead + failure);
}

void LoginStateTask::begin(host::Window& mainWindow, std::string_view url) {
  if (host::BrowserControl* browser = mainWindow.browser(main_window::kBrowser)) browser->browserNavigate(url);
  mainWindow.setTimerPeriod(main_window::kLoginStateTimer, 1000);
}

void LoginStateTask::checkLoginState(host::Window& mainWindow) {
  static const std::string kLogout = base::ansi("退出");
  static const std::string kLoginPrompt = base::ansi("亲，请登录");
  static const std::string kAvatarEnd = base::ansi("的头像");

  // Stopped first, because the wait below runs events and a live timer could enter this handler
  // again.
  mainWindow.setTimerPeriod(main_window::kLoginStateTimer, 0);
  waitForComplete(context_.host, mainWindow, main_window::kBrowser);
  if (context_.ended() || mainWindow.isDestroyed()) return;
  // Covers a wait that timed out, and also a missing browser, which reads as uninitialized; the
  // dereference below depends on that.
  if (readyStateOf(mainWindow, main_window::kBrowser) != host::kReadyStateComplete) return;

  ProgramValues& values = context_.values;
  std::string html, failure;
  if (!readPage(*mainWindow.browser(main_window::kBrowser), values.mainDocument, html, &failure)) {
    // Not a page: neither logged in nor out; no answer.
    appendToLog(mainWindow, failure + "\r\n");
    return;
  }
  // The logout text decides first. Without it, only the login prompt proves a logged-out page;
  // with neither text, nothing is sent.
  if (findText(html, kLogout, 1) == -1) {
    if (findText(html, kLoginPrompt, 1) != -1) sendToController(mainWindow, notLoggedInMessage());
    return;
  }
  const std::string nickname = extractBetween(html, "alt=\"", kAvatarEnd);
  sendToController(mainWindow, loggedInMessage(nickname));
}

}  // namespace agent
