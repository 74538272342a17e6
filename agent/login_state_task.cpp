#include "agent/login_state_task.h"

#include "agent/control_names.h"
#include "agent/main_window_io.h"
#include "agent/protocol.h"
#include "agent/text_helpers.h"
#include "base/codepage.h"

namespace agent {

void waitForComplete(host::GuiHost& host, host::Window& window, std::string_view browser) {
  const uint32_t start = host.tickCount();
  int completeReadings = 0;
  while (completeReadings < 2) {
    if (host.hasExited() || window.isDestroyed()) return;
    if (static_cast<uint32_t>(host.tickCount() - start) >= static_cast<uint32_t>(kPageWaitLimitMs)) return;
    if (readyStateOf(window, browser) == host::kReadyStateComplete) ++completeReadings;
    host.processPendingEvents();
  }
}

int readyStateOf(host::Window& window, std::string_view browser) {
  host::BrowserControl* control = window.browser(browser);
  return control ? control->browserReadyState() : host::kReadyStateUninitialized;
}

std::string readBodyHtml(const host::ObjectHolder& document) {
  host::ObjectHolder body = document.readObject("body");
  std::string html = body.readText("innerHTML");
  body.clear();
  return html;
}

void LoginStateTask::begin(host::Window& mainWindow, std::string_view url) {
  if (host::BrowserControl* browser = mainWindow.browser(main_window::kBrowser)) browser->browserNavigate(url);
  mainWindow.setTimerPeriod(main_window::kLoginStateTimer, 1000);
}

void LoginStateTask::checkLoginState(host::Window& mainWindow) {
  static const std::string kLogout = base::ansi("退出");
  static const std::string kLoginPrompt = base::ansi("亲，请登录");
  static const std::string kAvatarEnd = base::ansi("的头像");

  mainWindow.setTimerPeriod(main_window::kLoginStateTimer, 0);
  waitForComplete(context_.host, mainWindow, main_window::kBrowser);
  if (context_.ended() || mainWindow.isDestroyed()) return;
  if (readyStateOf(mainWindow, main_window::kBrowser) != host::kReadyStateComplete) return;

  ProgramValues& values = context_.values;
  mainWindow.browser(main_window::kBrowser)->browserDocument(values.mainDocument);
  const std::string html = readBodyHtml(values.mainDocument);
  if (findText(html, kLogout, 1) == -1) {
    if (findText(html, kLoginPrompt, 1) != -1) sendToController(mainWindow, notLoggedInMessage());
    return;
  }
  const std::string nickname = extractBetween(html, "alt=\"", kAvatarEnd);
  sendToController(mainWindow, loggedInMessage(nickname));
}

}  // namespace agent
