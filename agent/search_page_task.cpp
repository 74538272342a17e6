#include "agent/search_page_task.h"

#include "agent/control_names.h"
#include "agent/main_window_io.h"
#include "agent/protocol.h"
#include "agent/text_helpers.h"
#include "agent/timer_step.h"
#include "base/codepage.h"

namespace agent {
namespace {

using namespace main_window;

// The periods of the task's steps: a page check, a click on the next-page
// link, a refresh-mode attempt.
constexpr int kPageCheckMs = 1000;
constexpr int kNextPageMs = 1000;
constexpr int kRefreshMs = 200;

std::string now(host::GuiHost& host) { return base::dateTimeText(host.currentDateTime()); }

}  // namespace

void SearchPageTask::begin(host::Window& mainWindow, std::string_view url, std::string_view page) {
  ProgramValues& values = context_.values;
  values.targetPage = std::string(page);
  values.taskUrl = std::string(url);
  loggedFailure_.clear();
  mainWindow.setText(kTaskPageLabel, values.targetPage);
  const int order = compareText(values.targetPage, "1");
  if (order == 0) {
    if (host::BrowserControl* browser = mainWindow.browser(kBrowser)) browser->browserNavigate(url);
    mainWindow.setTimerPeriod(kPageCheckTimer, kPageCheckMs);
  } else if (order > 0) {
    // The click goes to whatever page the main browser shows now.
    mainWindow.setTimerPeriod(kNextPageTimer, kNextPageMs);
  }
}

// The window must still exist, because the browser pointer is used unchecked; both callers test
// stopped() first.
bool SearchPageTask::readNoted(host::Window& mainWindow, std::string& html) {
  std::string failure;
  if (readPage(*mainWindow.browser(kBrowser), context_.values.mainDocument, html, &failure)) {
    loggedFailure_.clear();
    return true;
  }
  // Retries find the same failure again and again: log it once.
  if (failure != loggedFailure_) appendToLog(mainWindow, failure + "\r\n");
  loggedFailure_ = failure;
  return false;
}

void SearchPageTask::clickNextPage(host::Window& mainWindow) {
  static const std::string kNextPageQuery = base::ansi("?innerText=下一页");
  TimerStep step(context_, mainWindow, kNextPageTimer);
  const host::WindowHandle browserWindow = mainWindow.controlHandle(kBrowser);
  if (browserWindow == 0) return;  // the window is gone
  {
    PageDriverAccess driver(context_.values);
    if (!driver) return;
    driver->bindToWindow(browserWindow);
    // Binding dispatches events, and one of them may have ended the program.
    if (step.stopped()) return;
    driver->clickLink(kNextPageQuery);
  }
  step.next(kPageCheckTimer, kPageCheckMs);
}

void SearchPageTask::checkPage(host::Window& mainWindow) {
  static const std::string kClickMode = base::ansi("这是点击模式");
  ProgramValues& values = context_.values;

  TimerStep step(context_, mainWindow, kPageCheckTimer);
  ++values.pageCheckCount;
  mainWindow.setText(kCheckCountLabel, numberText(values.pageCheckCount));
  waitForComplete(context_.host, mainWindow, kBrowser);
  if (step.stopped()) return;
  if (readyStateOf(mainWindow, kBrowser) != host::kReadyStateComplete) {
    step.next(kPageCheckTimer, kPageCheckMs);
    return;
  }

  std::string html;
  if (!readNoted(mainWindow, html)) {
    step.next(kPageCheckTimer, kPageCheckMs);  // as for a page still loading
    return;
  }
  const std::string currentPage = extractBetween(html, "current\">", "<");
  mainWindow.setText(kCheckedPageLabel, values.targetPage);
  if (compareText(currentPage, values.targetPage) == 0) {
    mainWindow.setText(kClickHtmlBox, html);
    mainWindow.setText(kClickLengthLabel, numberText(textLength(html)) + kClickMode);
    sendToController(mainWindow, pageMessage(html));
    return;
  }
  mainWindow.setText(kRefreshStartLabel, now(context_.host));
  step.next(kRefreshTimer, kRefreshMs);
}

void SearchPageTask::refreshAttempt(host::Window& mainWindow) {
  static const std::string kRefreshMode = base::ansi("这是刷新模式");
  static const std::string kReportItem = base::ansi("举报该宝贝");
  static const std::string kLogout = base::ansi("退出");
  ProgramValues& values = context_.values;
  host::GuiHost& host = context_.host;

  TimerStep step(context_, mainWindow, kRefreshTimer);
  host.delayWithEvents(5000);
  if (step.stopped()) return;
  mainWindow.browser(kBrowser)->browserNavigate(values.taskUrl);
  waitForComplete(host, mainWindow, kBrowser);
  if (step.stopped()) return;
  if (readyStateOf(mainWindow, kBrowser) != host::kReadyStateComplete) {
    step.next(kRefreshTimer, kRefreshMs);
    return;
  }

  std::string html;
  if (!readNoted(mainWindow, html)) {
    // Not a page, so not a sign of a logged-out account: try again.
    step.next(kRefreshTimer, kRefreshMs);
    return;
  }
  values.lastPageHtml = std::move(html);
  mainWindow.setText(kRefreshHtmlBox, values.lastPageHtml);
  mainWindow.setText(kRefreshLengthLabel, numberText(textLength(values.lastPageHtml)) + kRefreshMode);
  if (findText(values.lastPageHtml, kReportItem, 1) == -1) {
    // Not the full listing yet: answer with it all the same, and try again.
    mainWindow.redrawControl(kBrowser);
    host.delayWithEvents(2000);
    if (step.stopped()) return;
    step.next(kRefreshTimer, kRefreshMs);
  }
  if (findText(values.lastPageHtml, kLogout, 1) == -1) {
    sendToController(mainWindow, loggedOutMessage());
    host.exitProgram(0);
    return;
  }
  mainWindow.setText(kRefreshReplyLabel, now(host));
  sendToController(mainWindow, pageMessage(values.lastPageHtml));
}

}  // namespace agent
