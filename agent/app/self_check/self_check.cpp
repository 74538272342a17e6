#include "agent/app/self_check/self_check.h"

#include <chrono>
#include <functional>

#include "agent/app/self_check/check_page_server.h"
#include "agent/app/self_check/fingerprint_checks.h"
#include "host/chromium/browser.h"
#include "host/chromium/chromium_browser_control.h"
#include "host/chromium/headless_desktop.h"
#include "host/chromium/view_channel.h"
#include "host/object_holder.h"

namespace agent::app {
namespace {

// Pumps the browser's events until `condition` holds; false after `timeoutMs`.
bool pumpUntil(host::chromium::HeadlessDesktop& desktop, int timeoutMs, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    desktop.processPendingEvents();
  }
  return true;
}

// Waits for the page's `count`-th report to `path`, dispatching the
// browser's events meanwhile.
std::optional<nlohmann::json> reportOf(CheckPageServer& server, host::chromium::HeadlessDesktop& desktop,
                                       const std::string& path, size_t count, int timeoutMs) {
  std::optional<nlohmann::json> report;
  pumpUntil(desktop, timeoutMs, [&] { return (report = server.waitForReport(path, count, 5)).has_value(); });
  return report;
}

}  // namespace

int runSelfCheck(const SelfCheckOptions& options, std::ostream& out, std::ostream& err) {
  CheckPageServer server;
  std::string error;
  if (!server.start(&error)) {
    err << "agent: self-check: " << error << "\n";
    return 1;
  }
  host::chromium::BrowserSettings settings;
  settings.executable = options.browserExecutable;
  settings.profileDirectory = options.profileDirectory;
  settings.identity = options.identity;
  settings.ownUserAgentCache = options.ownUserAgentCache;
  host::chromium::Browser browser(settings);
  if (!browser.start(&error)) {
    err << "agent: self-check: cannot start the browser: " << error << "\n";
    return 1;
  }
  host::chromium::HeadlessDesktop desktop(&browser);
  const host::WindowHandle window = desktop.windows().createWindow(0, "SelfCheck");
  host::chromium::ChromiumBrowserControl control(browser, desktop.windows(), window);
  host::chromium::ViewChannel view(control, {});
  if (!view.showAt(options.viewWidth, options.viewHeight)) {
    err << "agent: self-check: the browser opened no page\n";
    return 1;
  }

  ExpectedIdentity expected;
  expected.languages = options.identity.languages;
  expected.timeZone = options.identity.timeZone.empty() ? host::chromium::machineTimeZone() : options.identity.timeZone;
  expected.userAgent = browser.userAgent();
  expected.viewWidth = options.viewWidth;
  expected.viewHeight = options.viewHeight;

  auto load = [&](size_t count) -> std::optional<LoadReport> {
    std::optional<nlohmann::json> seen = reportOf(server, desktop, "/seen", count, options.stepTimeoutMs);
    if (!seen) return std::nullopt;
    return LoadReport{*seen, server.headersOf("/"), server.headersOf("/frame")};
  };
  control.browserNavigate(server.pageUrl());
  std::optional<LoadReport> first = load(1);
  if (!first) {
    err << "agent: self-check: the check page did not report within " << options.stepTimeoutMs / 1000 << " s\n";
    return 1;
  }
  std::vector<CheckLine> lines = checkLoad(*first, expected);

  // Reads as a search-page task makes them: the document, its body's HTML.
  host::automationInitialize();
  {
    host::ObjectHolder document;
    control.browserDocument(document);
    document.readObject("body").readText("innerHTML");
  }
  host::automationUninitialize();
  control.browserNavigate(server.pageUrl() + "#read");
  std::optional<nlohmann::json> reads = reportOf(server, desktop, "/reads", 1, options.stepTimeoutMs);
  lines.push_back(checkReads(reads.value_or(nlohmann::json::object())));

  control.browserRefresh();
  std::optional<LoadReport> second = load(2);
  if (!second) {
    err << "agent: self-check: the reloaded check page did not report within " << options.stepTimeoutMs / 1000
        << " s\n";
    return 1;
  }
  lines.push_back(checkSecondLoad(*first, *second));

  if (options.json)
    out << linesAsJson(lines).dump(2) << "\n";
  else
    out << formatLines(lines);
  return allAgree(lines) ? 0 : 1;
}

}  // namespace agent::app
