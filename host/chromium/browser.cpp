#include "host/chromium/browser.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace host::chromium {

Browser::Browser(BrowserSettings settings) : settings_(std::move(settings)) {
  profile_ = settings_.profileDirectory;
}

Browser::~Browser() {
  shutDown();
  if (temporaryProfile_ && !profile_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }
}

bool Browser::running() const { return connection_ && !connection_->closed(); }

pid_t Browser::processId() const { return process_ ? process_->pid() : -1; }

std::string Browser::executable() const { return process_ ? process_->executable() : findChromiumExecutable(settings_.executable); }

void Browser::setCallTimeout(int ms) {
  settings_.callTimeoutMs = ms;
  if (connection_) connection_->setDefaultTimeout(ms);
}

void Browser::setHostRequestHandler(const std::string& kind, HostRequestHandler handler) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->hostRequests[kind] = std::move(handler);
}

void Browser::shutDown() {
  if (connection_) connection_->close();
  process_.reset();  // waits briefly for the exit, then kills the process group
  connection_.reset();
}

void Browser::stop() { shutDown(); }

bool Browser::identityArguments(std::vector<std::string>& arguments) {
  if (!settings_.identity) return true;
  if (userAgent_.empty()) userAgent_ = settings_.identity->userAgent;
  if (userAgent_.empty()) {
    // The user agent a page sees names the version that runs: ask this
    // executable, on a profile of its own, before the real start.
    std::string error;
    const std::string own = askUserAgent(settings_.executable, settings_.startTimeoutMs, &error);
    if (own.empty()) {
      lastError_ = "cannot learn the browser's user agent: " + error;
      return false;
    }
    userAgent_ = withoutHeadlessMarker(own);
  }
  for (std::string& argument : host::chromium::identityArguments(*settings_.identity, userAgent_))
    arguments.push_back(std::move(argument));
  return true;
}

bool Browser::start() {
  if (running()) return true;
  if (process_) {
    std::fprintf(stderr, "chromium: the browser (pid %d) is gone; starting it again\n", process_->pid());
    for (const std::string& line : process_->transport()->recentStderr())
      if (line.find("dbus") == std::string::npos) std::fprintf(stderr, "chromium:   %s\n", line.c_str());
  }
  shutDown();
  if (profile_.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "agent-chromium-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      lastError_ = "cannot create a temporary profile";
      return false;
    }
    profile_ = pattern;
    temporaryProfile_ = true;
  }
  LaunchOptions options{settings_.executable, profile_, settings_.extraArguments};
  if (!identityArguments(options.extraArguments)) {
    std::fprintf(stderr, "chromium: %s\n", lastError_.c_str());
    return false;
  }
  std::string error;
  process_ = ChromiumProcess::launch(options, &error);
  if (!process_) {
    lastError_ = error;
    std::fprintf(stderr, "chromium: %s\n", error.c_str());
    return false;
  }
  connection_ = std::make_shared<Connection>(process_->transport(), settings_.callTimeoutMs);
  pid_t pid = process_->pid();
  connection_->start([pid] { std::fprintf(stderr, "chromium: the browser (pid %d) closed its pipe\n", pid); });
  // The first answer proves the browser is up; a browser that fails to start
  // closes its pipe, which ends this call at once.
  Reply version = connection_->browserSession()->call("Browser.getVersion", json::object(), settings_.startTimeoutMs);
  if (!version.ok()) {
    std::string tail;
    for (const std::string& line : process_->transport()->recentStderr())
      if (line.find("dbus") == std::string::npos) tail += "\n  " + line;
    lastError_ = "Chromium (" + process_->executable() + ") did not start: " +
                 (version.error == AutomationError::Timeout ? "no answer within " + std::to_string(settings_.startTimeoutMs) + " ms"
                                                            : std::string("it exited")) +
                 tail;
    std::fprintf(stderr, "chromium: %s\n", lastError_.c_str());
    shutDown();
    return false;
  }
  connection_->browserSession()->post("Browser.setDownloadBehavior", {{"behavior", "deny"}});
  shared_->cookies.restore(*connection_->browserSession());
  ++generation_;
  lastError_.clear();
  return true;
}

}  // namespace host::chromium
