/*
 * Turns the argument list into a CommandLine and builds the help text and the default profile
 * path. The parser walks the arguments once, separates each option from its value, checks the
 * value by the option's own rule and stops at the first failure, so the result may then be partly
 * filled. The default profile path serves both a missing --profile and the help text, which keeps
 * the two in step.
 */
#include "agent/app/command_line.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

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

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& result, std::string* error) {
  // Clears whatever an earlier parse left, so options that are not given have their defaults.
  result = CommandLine{};
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    // Help does not end the parse: a bad argument after it still makes the whole command line
    // fail.
    if (option == "--help" || option == "-h") {
      result.help = true;
      continue;
    }
    std::optional<std::string> value;
    // The first "=" splits, so "--browser=/a=b" gives "/a=b". "--lang=" gives a value that is
    // present but empty, so the next argument is not taken for it.
    if (size_t equals = option.find('='); option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    const bool known = option == "--search-origin" || option == "--login-origin" || option == "--browser" ||
                       option == "--profile" || option == "--controller-port" || option == "--user-agent" ||
                       option == "--lang" || option == "--snapshots";
    // Checked before a value is fetched, so that an unknown option is reported as such and not as
    // one lacking a value. The last branch below also relies on it.
    if (!known) {
      return fail(option.rfind("-", 0) == 0 ? "unknown option '" + option + "'"
                                               : "unexpected argument '" + option + "'");
    }
    if (!value) {
      if (i + 1 >= arguments.size()) {
        return fail("option '" + option + "' needs a value");
      }
      // The next argument is taken whatever it looks like: "--browser --help" makes "--help" the
      // browser path. Advancing i keeps it from being read again as an option.
      value = arguments[++i];
    }
    if (option == "--search-origin" || option == "--login-origin") {
      std::optional<std::string> parsed = origin(*value);
      if (!parsed) {
        return fail("option '" + option + "' needs an http or https origin such as https://host, not '" + *value +
                       "'");
      }
      (option == "--search-origin" ? result.settings.searchOrigin : result.settings.loginOrigin) = *parsed;
    } else if (option == "--controller-port") {
      // The bounds are part of the parse, so the cast to int below cannot lose anything.
      std::optional<long> parsed = base::parseDecimal(*value, 1, 65535);
      if (!parsed) {
        return fail("option '--controller-port' needs a port from 1 to 65535, not '" + *value + "'");
      }
      result.settings.controllerPort = static_cast<int>(*parsed);
    } else if (option == "--user-agent") {
      if (!host::chromium::isUserAgentText(*value)) {
        return fail("option '--user-agent' needs printable ASCII text, not '" + *value + "'");
      }
      result.identity.userAgent = *value;
    } else if (option == "--lang") {
      if (!host::chromium::isLanguageList(*value)) {
        return fail("option '--lang' needs language tags separated by commas such as zh-CN,zh, not '" + *value + "'");
      }
      result.identity.languages = *value;
    } else if (value->empty()) {
      // Reached only for --browser, --snapshots and --profile, where an empty string stands for
      // "not given" and would silently select the default.
      return fail("option '" + option + "' needs a non-empty value");
    } else if (option == "--browser") {
      result.browserExecutable = *value;
    } else if (option == "--snapshots") {
      result.snapshotDirectory = *value;
    } else {
      // Only --profile is left here; a new option added to the known list needs its own branch
      // above, or its value would land in this field.
      result.profileDirectory = *value;
    }
  }
  // Filled in after the loop, so the environment is consulted only when no --profile was given.
  if (result.profileDirectory.empty()) result.profileDirectory = defaultProfileDirectory();
  return true;
}

std::string usageText() {
  // The defaults shown come from default-constructed objects, so the help follows a change to them
  // without an edit here.
  const AgentSettings defaults;
  const host::chromium::BrowserIdentity identity;
  return "Usage: agent [options]\n"
         "Reads marketplace pages in an embedded browser for the local controller.\n"
         "\n"
         "Options:\n"
         "  --search-origin URL    origin of the search page (default " + defaults.searchOrigin + ")\n"
         "  --login-origin URL     origin of the member login page (default " + defaults.loginOrigin + ")\n"
         "  --browser PATH         the Chromium executable (default: looked up on PATH)\n"
         "  --profile DIR          the browser profile directory (default " + defaultProfileDirectory() + ")\n"
         "  --controller-port N    the controller's port on 127.0.0.1, for tests (default " +
         std::to_string(defaults.controllerPort) + ")\n"
         "  --user-agent TEXT      the user agent pages see (default: the browser's own, without\n"
         "                         its headless marker)\n"
         "  --lang LIST            the languages pages see, first preferred (default " + identity.languages + ")\n"
         "  --snapshots DIR        keep a PNG of each browser view in DIR, main.png and login.png,\n"
         "                         replaced when the page changes (at most once a second); for a\n"
         "                         machine without a display (default: none)\n"
         "  -h, --help             show this text\n";
}

std::string defaultProfileDirectory() {
  std::string dataHome;
  // A relative or empty XDG_DATA_HOME is ignored, so the profile's place does not depend on the
  // working directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    dataHome = xdg;
  } else {
    // An empty HOME counts as unset; the user database is asked next, and /tmp serves when the
    // user has no entry there.
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* entry = ::getpwuid(::getuid());
      home = entry ? entry->pw_dir : "/tmp";
    }
    dataHome = std::string(home) + "/.local/share";
  }
  return dataHome + "/marketplace-agent/profile";
}

}  // namespace agent::app
