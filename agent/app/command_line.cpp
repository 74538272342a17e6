#include "agent/app/command_line.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/command_line/option_values.h"
#include "base/number_text.h"

namespace agent::app {
namespace {

// "http://host[:port]" or "https://..." without a path, query or fragment;
// a trailing "/" is dropped. Nothing for anything else.
std::optional<std::string> origin(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  std::string_view rest;
  if (text.rfind("http://", 0) == 0)
    rest = std::string_view(text).substr(7);
  else if (text.rfind("https://", 0) == 0)
    rest = std::string_view(text).substr(8);
  else
    return std::nullopt;
  if (rest.empty() || rest.find_first_of("/?#@ \t\r\n\\") != std::string_view::npos) return std::nullopt;
  return text;
}

}  // namespace

namespace {

using base::cli::TakeValue;

TakeValue originValue(std::string& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    std::optional<std::string> parsed = origin(value);
    if (!parsed) {
      *error = name + " takes an http or https origin such as https://host, not " + base::cli::echo(value);
      return false;
    }
    target = *parsed;
    return true;
  };
}

// Text that `accepts`, else "NAME takes `what`, not 'VALUE'".
TakeValue checkedText(std::string& target, bool (*accepts)(std::string_view), const char* what) {
  return [&target, accepts, what](const std::string& name, const std::string& value, std::string* error) {
    if (!accepts(value)) {
      *error = name + " takes " + what + ", not " + base::cli::echo(value);
      return false;
    }
    target = value;
    return true;
  };
}

}  // namespace

base::cli::Program agentProgram(CommandLine& c) {
  using base::cli::nonEmptyText;
  const AgentSettings defaults;
  const host::chromium::BrowserIdentity identity;
  base::cli::Program program;
  program.name = "agent";
  program.summary =
      "Reads marketplace pages in an embedded browser for the local controller. Start the controller (or a farm "
      "worker) first: when none listens at its start, the agent does not try again.";
  program.options = {
      {"--search-origin", "URL", {}, originValue(c.settings.searchOrigin),
       "Origin of the search page (default " + defaults.searchOrigin + ")."},
      {"--login-origin", "URL", {}, originValue(c.settings.loginOrigin),
       "Origin of the member login page (default " + defaults.loginOrigin + ")."},
      {"--browser", "PATH", {}, nonEmptyText(c.browserExecutable, "a non-empty value"),
       "The Chromium executable (default: the first of chromium, chromium-browser, google-chrome, "
       "google-chrome-stable and chrome on PATH)."},
      {"--profile", "DIR", {}, nonEmptyText(c.profileDirectory, "a non-empty value"),
       "The browser profile directory (default " + defaultProfileDirectory() + ")."},
      {"--controller-port", "N", {}, base::cli::wholeNumber(c.settings.controllerPort, 1, 65535),
       "The port on 127.0.0.1 where the controller, or a farm worker (its --port), listens (default " +
           std::to_string(defaults.controllerPort) + ")."},
      {"--user-agent", "TEXT", {}, checkedText(c.identity.userAgent, host::chromium::isUserAgentText, "printable ASCII text"),
       "The user agent pages see (default: the browser's own, without its headless marker)."},
      {"--lang", "LIST", {},
       checkedText(c.identity.languages, host::chromium::isLanguageList,
                   "language tags separated by commas such as zh-CN,zh"),
       "The languages pages see, first preferred (default " + identity.languages + ")."},
      {"--timezone", "ZONE", {},
       checkedText(c.identity.timeZone, host::chromium::isTimeZoneName,
                   "a time zone of /usr/share/zoneinfo such as Asia/Shanghai"),
       "The time zone pages see, such as Asia/Shanghai (default: the machine's, now " +
           host::chromium::machineTimeZone() + ")."},
      {"--snapshots", "DIR", {}, nonEmptyText(c.snapshotDirectory, "a non-empty value"),
       "Keep a PNG of each browser view in DIR, main.png and login.png, replaced when the page changes (at most "
       "once a second); for a machine without a display (default: none)."},
      {"--self-check", "", {}, base::cli::flag(c.selfCheck),
       "Start the browser as the agent would, open a built-in page (no network) with a frame of another site and "
       "a worker, and print one line per thing pages compare and whether it agrees; exit 0 when all do, 1 when "
       "any does not.",
       "Checking"},
      {"--json", "", {}, base::cli::flag(c.json), "With --self-check: the lines as one JSON object.", "Checking"},
  };
  return program;
}

base::cli::Outcome parseCommandLine(const std::vector<std::string>& arguments, CommandLine& result) {
  result = CommandLine{};
  base::cli::Outcome outcome = base::cli::parse(agentProgram(result), arguments);
  if (outcome.kind == base::cli::Outcome::kRun && result.json && !result.selfCheck) {
    outcome.kind = base::cli::Outcome::kError;
    outcome.text = "--json goes with --self-check";
    outcome.speaker = "agent";
  }
  if (result.profileDirectory.empty()) result.profileDirectory = defaultProfileDirectory();
  return outcome;
}

namespace {

// $VARIABLE when it holds an absolute path, else HOME/`fallback`.
std::string userFolder(const char* variable, const char* fallback) {
  if (const char* xdg = std::getenv(variable); xdg && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry ? entry->pw_dir : "/tmp";
  }
  return std::string(home) + "/" + fallback;
}

}  // namespace

std::string defaultProfileDirectory() { return userFolder("XDG_DATA_HOME", ".local/share") + "/marketplace-agent/profile"; }

std::string ownUserAgentCacheFile() {
  return userFolder("XDG_CACHE_HOME", ".cache") + "/marketplace-agent/browser-user-agent.json";
}

}  // namespace agent::app
