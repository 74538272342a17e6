#include "tests/support/browser_fixture.h"

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace test_support {

BrowserFixture& BrowserFixture::instance() {
  // A local static is built on first use, once even with several threads, and destroyed at program
  // exit.
  static BrowserFixture fixture;
  return fixture;
}

BrowserFixture::BrowserFixture() {
  host::chromium::BrowserSettings settings;
  settings.extraArguments = {"--host-resolver-rules=MAP *.test 127.0.0.1, MAP a.test 127.0.0.1, MAP b.test 127.0.0.1",
                             "--window-size=1024,768"};
  settings.callTimeoutMs = 10000;  // generous: test machines are shared
  browser_ = std::make_unique<host::chromium::Browser>(settings);
  // The desktop gets a plain pointer while browser_ keeps ownership. Members are destroyed in
  // reverse order of declaration, so desktop_ must stay declared after browser_ to go first.
  desktop_.setBrowser(browser_.get());
}

std::unique_ptr<host::chromium::ChromiumBrowserControl> BrowserFixture::newControl() {
  // Each call overwrites lastWindow_, so a test that needs an earlier window must save its handle.
  lastWindow_ = desktop_.windows().createWindow(0, "TestWindow");
  return std::make_unique<host::chromium::ChromiumBrowserControl>(*browser_, desktop_.windows(), lastWindow_);
}

std::string BrowserFixture::url(std::string_view path, std::string_view host) const {
  return "http://" + std::string(host) + ":" + std::to_string(server_.port()) + std::string(path);
}

bool BrowserFixture::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0. A long event pass can overrun the limit, since time is checked only between
  // passes.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    desktop_.processPendingEvents();
  }
  return true;
}

bool BrowserFixture::waitForComplete(host::BrowserControl& control, int timeoutMs) {
  return waitUntil([&] { return control.browserReadyState() == host::kReadyStateComplete; }, timeoutMs);
}

std::unique_ptr<host::chromium::ChromiumBrowserControl> BrowserFixture::openPage(const std::string& path,
                                                                                 std::string html, int timeoutMs) {
  // Registered before the navigation, so that the page is there when the browser asks for it.
  server_.addPage(path, std::move(html));
  std::unique_ptr<host::chromium::ChromiumBrowserControl> control = newControl();
  if (!navigateAndWait(*control, url(path), timeoutMs)) return nullptr;
  return control;
}

std::string BrowserFixture::pageFile(const std::string& path) const {
  // Binary mode keeps the bytes as they are. A file that cannot be opened leaves the text empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string body = text.str();
  std::string otherSite = url("/", "b.test");
  otherSite.pop_back();  // the origin, without the "/"
  // Five is the length of "{{B}}". The search resumes behind the inserted origin, so replaced text
  // is not scanned again.
  for (size_t at = 0; (at = body.find("{{B}}", at)) != std::string::npos; at += otherSite.size())
    body.replace(at, 5, otherSite);
  return body;
}

bool BrowserFixture::servePages(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test comes first because size() - 5 would wrap around for shorter names such as
    // "..". The ending must match in lower case.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".html") != 0) continue;
    server_.addPage("/" + name, pageFile(directory + "/" + name));
  }
  ::closedir(dir);
  // True also for a folder without a matching file.
  return true;
}

bool BrowserFixture::navigateAndWait(host::BrowserControl& control, const std::string& url, int timeoutMs) {
  control.browserNavigate(url);
  return waitForComplete(control, timeoutMs);
}

std::string evaluated(host::chromium::ChromiumBrowserControl& control, const std::string& expression) {
  host::chromium::Reply reply =
      control.call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  return reply.ok() ? reply.result["result"]["value"].dump() : reply.message;
}

}  // namespace test_support
