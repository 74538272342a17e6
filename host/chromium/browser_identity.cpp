#include "host/chromium/browser_identity.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/temporary_folder.h"
#include "host/chromium/cdp_connection.h"
#include "host/chromium/chromium_process.h"

namespace host::chromium {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isLanguageTag(std::string_view tag) {
  if (tag.empty() || !isAsciiLetter(tag.front()) || tag.back() == '-') return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    const char c = tag[i];
    if (c == '-' ? tag[i - 1] == '-' : !isAsciiLetter(c) && !isAsciiDigit(c)) return false;
  }
  return true;
}

// How long the probe gets to exit by itself once its pipe is closed.
constexpr int kProbeExitMs = 3000;


}  // namespace

std::string withoutHeadlessMarker(std::string_view userAgent) {
  static constexpr std::string_view kMarker = "HeadlessChrome/";
  std::string result;
  for (size_t at = 0;;) {
    const size_t found = userAgent.find(kMarker, at);
    if (found == std::string_view::npos) {
      result.append(userAgent.substr(at));
      return result;
    }
    result.append(userAgent.substr(at, found - at)).append("Chrome/");
    at = found + kMarker.size();
  }
}

bool isLanguageList(std::string_view text) {
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    if (!isLanguageTag(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)))
      return false;
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

bool isUserAgentText(std::string_view text) {
  if (text.find_first_not_of(' ') == std::string_view::npos) return false;
  for (char c : text)
    if (c < ' ' || c > '~') return false;
  return true;
}

bool isTimeZoneName(std::string_view text) {
  if (text.empty() || text.size() > 64 || text.front() == '/' || text.back() == '/') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '/' && c != '_' && c != '-' && c != '+') return false;
    if (c == '/' && text[i - 1] == '/') return false;
  }
  std::error_code ignored;
  return std::filesystem::is_regular_file("/usr/share/zoneinfo/" + std::string(text), ignored);
}

std::string machineTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    const std::string_view name = *tz == ':' ? tz + 1 : tz;
    if (isTimeZoneName(name)) return std::string(name);
  }
  char target[512] = {};
  const ssize_t length = ::readlink("/etc/localtime", target, sizeof target - 1);
  const std::string link(target, length > 0 ? static_cast<size_t>(length) : 0);
  if (const size_t at = link.find("zoneinfo/"); at != std::string::npos && isTimeZoneName(link.substr(at + 9)))
    return link.substr(at + 9);
  std::ifstream file("/etc/timezone");
  std::string name;
  if (std::getline(file, name) && isTimeZoneName(name)) return name;
  return "UTC";
}

bool timeZoneMayNotSuit(const BrowserIdentity& identity) {
  const std::string zone = identity.timeZone.empty() ? machineTimeZone() : identity.timeZone;
  const bool utc = zone == "UTC" || zone == "Etc/UTC" || zone == "Etc/Universal" || zone == "Universal" ||
                   zone == "Zulu" || zone == "Etc/Zulu" || zone == "GMT" || zone == "Etc/GMT";
  return utc && identity.locale() == "zh-CN";
}

std::vector<std::string> identityArguments(const BrowserIdentity& identity, const std::string& userAgent) {
  std::vector<std::string> arguments = {"--disable-blink-features=AutomationControlled"};
  // Every frame and worker sees this screen; a page-side emulation would
  // reach the main frame only.
  if (identity.screenWidth > 0 && identity.screenHeight > 0) {
    arguments.push_back("--screen-info={" + std::to_string(identity.screenWidth) + "x" +
                        std::to_string(identity.screenHeight) +
                        " workAreaBottom=" + std::to_string(BrowserIdentity::kPanelHeight) + "}");
  }
  if (!identity.languages.empty()) {
    arguments.push_back("--lang=" + identity.languages.substr(0, identity.languages.find(',')));
    arguments.push_back("--accept-lang=" + identity.languages);
  }
  if (!userAgent.empty()) arguments.push_back("--user-agent=" + userAgent);
  return arguments;
}

std::vector<std::string> identityEnvironment(const BrowserIdentity& identity) {
  // The browser and its renderers take the zone from TZ, so Intl and Date
  // agree with each other in every frame and worker.
  if (identity.timeZone.empty()) return {};
  return {"TZ=" + identity.timeZone};
}

namespace {

// Run on the probe's version page (a secure context, as the client hints
// need): what it tells of itself; undefined until that page has committed.
constexpr const char* kOwnIdentityScript = R"((async () => {
  if (!navigator.userAgentData) return undefined;
  const data = await navigator.userAgentData.getHighEntropyValues(
      ['architecture', 'bitness', 'fullVersionList', 'model', 'platformVersion', 'wow64']);
  return {userAgent: navigator.userAgent, platform: navigator.platform, metadata: {
    brands: navigator.userAgentData.brands, fullVersionList: data.fullVersionList,
    platform: navigator.userAgentData.platform, platformVersion: data.platformVersion,
    architecture: data.architecture, model: data.model, mobile: navigator.userAgentData.mobile,
    bitness: data.bitness, wow64: data.wow64}};
})())";

}  // namespace

bool askOwnUserAgent(const std::string& executable, int timeoutMs, base::Log& log, OwnUserAgent& own,
                     std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  const base::TemporaryFolder profile("agent-chromium-probe");
  if (profile.path().empty()) return fail("cannot create a temporary profile");
  std::unique_ptr<ChromiumProcess> process = ChromiumProcess::launch({executable, profile.path(), {}, {}}, error);
  if (!process) return false;
  auto connection = std::make_shared<Connection>(process->transport(), timeoutMs, log);
  connection->start({});
  std::shared_ptr<Session> browser = connection->browserSession();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Reply answer = browser->call("Target.createTarget", {{"url", "chrome://version/"}}, timeoutMs);
  if (answer.ok()) {
    const std::string targetId = answer.result.value("targetId", "");
    answer = browser->call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, timeoutMs);
    if (answer.ok()) {
      std::shared_ptr<Session> page = connection->adoptSession(answer.result.value("sessionId", ""), targetId, "page", {});
      // Asked again until the page has committed (the first answers may come
      // from the initial blank document, or from the context it replaces).
      do {
        answer = page->call("Runtime.evaluate",
                            {{"expression", kOwnIdentityScript}, {"awaitPromise", true}, {"returnByValue", true}},
                            timeoutMs);
        if (answer.ok() && answer.result["result"].contains("value")) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } while (std::chrono::steady_clock::now() < deadline && page->alive());
    }
  }
  connection->close();
  // The closed pipe ends the browser within a moment; killed at once, it
  // would leave its singleton folder behind in the temporary folder.
  process->terminate(kProbeExitMs);
  if (!answer.ok()) return fail("the browser did not answer: " + answer.message);
  const json& value = answer.result["result"]["value"];
  if (!value.is_object() || !value.contains("userAgent") || !value["userAgent"].is_string() ||
      value["userAgent"].get<std::string>().empty())
    return fail("the browser reported no user agent");
  own.userAgent = value["userAgent"].get<std::string>();
  own.navigatorPlatform = value.value("platform", "");
  own.metadata = value.value("metadata", json::object());
  return true;
}

json userAgentOverride(const std::string& userAgent, const OwnUserAgent& own) {
  json parameters = {{"userAgent", userAgent}};
  if (!own.navigatorPlatform.empty()) parameters["platform"] = own.navigatorPlatform;
  if (own.metadata.is_object() && own.metadata.contains("brands")) parameters["userAgentMetadata"] = own.metadata;
  return parameters;
}

}  // namespace host::chromium
