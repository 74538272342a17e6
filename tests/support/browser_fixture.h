// BrowserFixture: one headless Chromium per test binary, a local HTTP server
// with two sites, a headless desktop, and browser controls on it.
//
// Usage in a test (GoogleTest or not):
//
//   #include "tests/support/browser_fixture.h"
//
//   TEST(Links, FindsTheLink) {
//     auto& fx = test_support::BrowserFixture::instance();
//     auto control = fx.openPage("/links.html", "<a href='/next'>next</a>");
//     ASSERT_TRUE(control);                         // ChromiumBrowserControl
//     host::ObjectHolder document;
//     control->browserDocument(document);           // or bind a PageDriver to
//     // control->renderingWindow() / its parent through fx.desktop()
//     EXPECT_EQ(document.readObject("links").readNumber("length"), 1);
//   }
//
// Hosts: "a.test" and "b.test" (and any *.test) resolve to 127.0.0.1, so
// url(path, "b.test") is another site than url(path) (cross-site frames run
// in their own process). Pages come from openPage, server().addPage, a
// fixture file (pageFile) or a folder of them (servePages).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/chromium/browser.h"
#include "host/chromium/chromium_browser_control.h"
#include "host/chromium/headless_desktop.h"
#include "tests/support/test_http_server.h"

namespace test_support {

class BrowserFixture {
 public:
  // The one fixture of this test binary; the browser starts on first use,
  // with a temporary profile that is removed at the end.
  static BrowserFixture& instance();

  host::chromium::Browser& browser() { return *browser_; }
  host::chromium::HeadlessDesktop& desktop() { return desktop_; }
  TestHttpServer& server() { return server_; }

  // A new control under a new top-level window of desktop().windows(); its
  // page starts at about:blank (ready state 0). The control must go before
  // the fixture (it always does when held by a test).
  std::unique_ptr<host::chromium::ChromiumBrowserControl> newControl();
  // The top-level window of the last control made (its parent window).
  host::WindowHandle lastControlWindow() const { return lastWindow_; }

  // "http://<host>:<port><path>" of the test server; `path` starts with "/".
  std::string url(std::string_view path, std::string_view host = "a.test") const;

  // Serves `html` at `path` of the test server (a.test), opens it in a new
  // control (newControl) and waits until it is complete. Null when it does
  // not complete within `timeoutMs`.
  std::unique_ptr<host::chromium::ChromiumBrowserControl> openPage(const std::string& path, std::string html,
                                                                   int timeoutMs = 20000);

  // The text of the fixture file at `path`, with every "{{B}}" replaced by
  // the origin of the other site (http://b.test:<port>). "" when it cannot
  // be read.
  std::string pageFile(const std::string& path) const;
  // Serves each .html file of `directory` (as pageFile reads it) at
  // "/<name>". False when the folder cannot be read.
  bool servePages(const std::string& directory);

  // Navigates and waits (pumping desktop().processPendingEvents()) until the
  // ready state is 4. False when that takes longer than `timeoutMs`.
  bool navigateAndWait(host::BrowserControl& control, const std::string& url, int timeoutMs = 20000);
  // Waits (pumping) until the control's ready state is 4.
  bool waitForComplete(host::BrowserControl& control, int timeoutMs = 20000);
  // Pumps until `condition` holds; false after `timeoutMs`.
  bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

 private:
  BrowserFixture();
  TestHttpServer server_;
  std::unique_ptr<host::chromium::Browser> browser_;
  host::chromium::HeadlessDesktop desktop_;
  host::WindowHandle lastWindow_ = 0;
};

// The binary's browser, for tests without a fixture class of their own.
inline BrowserFixture& fx() { return BrowserFixture::instance(); }

// What `expression` evaluates to in the control's page, as JSON text
// ("\"text\"", "3", "null"); the protocol's message when the call fails.
std::string evaluated(host::chromium::ChromiumBrowserControl& control, const std::string& expression);

}  // namespace test_support
