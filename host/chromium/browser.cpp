#include "host/chromium/browser.h"

#include <stdlib.h>

#include <filesystem>

#include "host/chromium/own_user_agent_cache.h"

namespace host::chromium {

Browser::Browser(BrowserSettings settings) : settings_(std::move(settings)) {
  if (!settings_.log) settings_.log = &base::standardErrorLog();
  profile_ = settings_.profileDirectory;
  shared_ = std::make_shared<BrowserShared>(*settings_.log);
  if (settings_.identity) shared_->locale = settings_.identity->locale();
}

Browser::~Browser() {
  shutDown();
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

bool Browser::identityArguments(std::vector<std::string>& arguments, std::string* error) {
  if (!settings_.identity) return true;
  if (userAgent_.empty()) {
    // The user agent and client hints a page sees name the version that
    // runs: ask this executable, on a profile of its own, before the real
    // start, unless its answer is kept from an earlier start.
    std::string why;
    OwnUserAgent own;
    const std::string executable = findChromiumExecutable(settings_.executable);
    if (!readOwnUserAgent(settings_.ownUserAgentCache, executable, own)) {
      if (!askOwnUserAgent(settings_.executable, settings_.startTimeoutMs, *settings_.log, own, &why)) {
        if (error) *error = "cannot learn the browser's user agent: " + why;
        return false;
      }
      if (!settings_.ownUserAgentCache.empty() && !writeOwnUserAgent(settings_.ownUserAgentCache, executable, own))
        settings_.log->write("chromium: cannot keep the browser's user agent in " + settings_.ownUserAgentCache);
    }
    userAgent_ = settings_.identity->userAgent.empty() ? withoutHeadlessMarker(own.userAgent)
                                                       : settings_.identity->userAgent;
    shared_->userAgentOverride = userAgentOverride(userAgent_, own);
  }
  for (std::string& argument : host::chromium::identityArguments(*settings_.identity, userAgent_))
    arguments.push_back(std::move(argument));
  return true;
}

bool Browser::start(std::string* error) {
  if (running()) return true;
  base::Log& log = *settings_.log;
  auto fail = [&](std::string text, bool logged) {
    if (logged) log.write("chromium: " + text);
    if (error) *error = std::move(text);
    return false;
  };
  if (process_) {
    log.write("chromium: the browser (pid " + std::to_string(process_->pid()) + ") is gone; starting it again");
    for (const std::string& line : process_->transport()->recentStderr())
      if (line.find("dbus") == std::string::npos) log.write("chromium:   " + line);
  }
  shutDown();
  if (profile_.empty()) {
    base::TemporaryFolder folder("agent-chromium");
    if (!folder.made()) return fail("cannot create a temporary profile", /*logged=*/false);
    profile_ = folder.path();
    temporaryProfile_ = std::move(folder);
  }
  LaunchOptions options{settings_.executable, profile_, settings_.extraArguments, {}};
  std::string launchError;
  if (!identityArguments(options.extraArguments, &launchError)) return fail(launchError, /*logged=*/true);
  if (settings_.identity) options.extraEnvironment = identityEnvironment(*settings_.identity);
  process_ = ChromiumProcess::launch(options, &launchError);
  if (!process_) return fail(launchError, /*logged=*/true);
  connection_ = std::make_shared<Connection>(process_->transport(), settings_.callTimeoutMs, log);
  pid_t pid = process_->pid();
  connection_->start([pid, &log] { log.write("chromium: the browser (pid " + std::to_string(pid) + ") closed its pipe"); });
  // The first answer proves the browser is up; a browser that fails to start
  // closes its pipe, which ends this call at once.
  Reply version = connection_->browserSession()->call("Browser.getVersion", json::object(), settings_.startTimeoutMs);
  if (!version.ok()) {
    std::string tail;
    for (const std::string& line : process_->transport()->recentStderr())
      if (line.find("dbus") == std::string::npos) tail += "\n  " + line;
    std::string text = "Chromium (" + process_->executable() + ") did not start: " +
                       (version.error == AutomationError::kTimeout
                            ? "no answer within " + std::to_string(settings_.startTimeoutMs) + " ms"
                            : std::string("it exited")) +
                       tail;
    shutDown();
    return fail(std::move(text), /*logged=*/true);
  }
  connection_->browserSession()->post("Browser.setDownloadBehavior", {{"behavior", "deny"}});
  shared_->cookies.restore(*connection_->browserSession());
  ++generation_;
  return true;
}

}  // namespace host::chromium
