#include "host/chromium/browser_identity.h"

#include <stdlib.h>

#include <filesystem>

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

std::vector<std::string> identityArguments(const BrowserIdentity& identity, const std::string& userAgent) {
  std::vector<std::string> arguments = {"--disable-blink-features=AutomationControlled"};
  if (!identity.languages.empty()) {
    arguments.push_back("--lang=" + identity.languages.substr(0, identity.languages.find(',')));
    arguments.push_back("--accept-lang=" + identity.languages);
  }
  if (!userAgent.empty()) arguments.push_back("--user-agent=" + userAgent);
  return arguments;
}

std::string askUserAgent(const std::string& executable, int timeoutMs, base::Log& log, std::string* error) {
  const base::TemporaryFolder profile("agent-chromium-probe");
  if (profile.path().empty()) {
    if (error) *error = "cannot create a temporary profile";
    return "";
  }
  std::unique_ptr<ChromiumProcess> process = ChromiumProcess::launch({executable, profile.path(), {}}, error);
  if (!process) return "";
  Connection connection(process->transport(), timeoutMs, log);
  connection.start({});
  Reply version = connection.browserSession()->call("Browser.getVersion", json::object(), timeoutMs);
  connection.close();
  // The closed pipe ends the browser within a moment; killed at once, it
  // would leave its singleton folder behind in the temporary folder.
  process->terminate(kProbeExitMs);
  const std::string userAgent = version.ok() ? version.result.value("userAgent", "") : "";
  if (userAgent.empty() && error)
    *error = version.ok() ? "the browser reported no user agent" : "the browser did not answer: " + version.message;
  return userAgent;
}

}  // namespace host::chromium
