#include "controller/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/number_text.h"
#include "controller/url_text.h"

namespace controller {
namespace {

bool parseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 86400 * 7) return false;
  value = v;
  return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& args, ControllerOptions& options, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  bool haveCommand = false;
  bool help = false;
  bool haveUrl = false, havePages = false, haveOut = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg, value;
    bool inlineValue = false;
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        inlineValue = true;
      }
    }
    auto takeValue = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    if (name == "--help" || name == "-h") {
      help = true;
    } else if (name == "--verbose") {
      options.verbose = true;
    } else if (name == "--port" || name == "--wait" || name == "--timeout" || name == "--url" ||
               name == "--pages" || name == "--out") {
      if (!takeValue()) return fail(name + " needs a value");
      if (name == "--port") {
        std::optional<long> port = base::parseDecimal(value, 0, 65535);
        if (!port) return fail("--port takes a number from 0 to 65535, not '" + value + "'");
        options.port = static_cast<uint16_t>(*port);
      } else if (name == "--wait" || name == "--timeout") {
        double seconds = 0;
        if (!parseSeconds(value, seconds)) return fail(name + " takes a number of seconds above 0, not '" + value + "'");
        (name == "--wait" ? options.waitSeconds : options.timeoutSeconds) = seconds;
      } else if (name == "--url") {
        std::string reason;
        if (!isTaskUrl(value, &reason)) return fail("--url: " + reason);
        options.url = value;
        haveUrl = true;
      } else if (name == "--pages") {
        std::optional<long> pages = base::parseDecimal(value, 1, 100000);
        if (!pages) return fail("--pages takes a number from 1 to 100000, not '" + value + "'");
        options.pages = static_cast<int>(*pages);
        havePages = true;
      } else {
        if (value.empty()) return fail("--out needs a directory");
        options.outDir = value;
        haveOut = true;
      }
    } else if (arg.rfind("-", 0) == 0) {
      return fail("unknown option '" + arg + "'");
    } else if (haveCommand) {
      return fail("unexpected argument '" + arg + "'");
    } else if (arg == "login-state") {
      options.command = Command::kLoginState;
      haveCommand = true;
    } else if (arg == "search") {
      options.command = Command::kSearch;
      haveCommand = true;
    } else if (arg == "serve") {
      options.command = Command::kServe;
      haveCommand = true;
    } else {
      return fail("unknown command '" + arg + "' (login-state, search or serve)");
    }
  }
  if (help) {
    options.command = Command::kHelp;
    return true;
  }
  if (!haveCommand) return fail("no command given (login-state, search or serve)");
  switch (options.command) {
    case Command::kLoginState:
      if (!haveUrl) return fail("login-state needs --url");
      if (havePages || haveOut) return fail("login-state takes no --pages or --out");
      break;
    case Command::kSearch:
      if (!haveUrl || !havePages || !haveOut) return fail("search needs --url, --pages and --out");
      break;
    case Command::kServe:
      if (haveUrl || havePages || haveOut) return fail("serve takes no --url, --pages or --out");
      break;
    case Command::kHelp:
      break;
  }
  return true;
}

std::string usageText() {
  return R"(Usage:
  controller [options] login-state --url URL
  controller [options] search --url URL --pages N --out DIR
  controller [options] serve

Serves the marketplace page agent on 127.0.0.1 (port 10052). Start the
controller first: the agent connects once at start-up and never retries a
failed first connection.

Commands:
  login-state   Asks the agent to open URL and prints whether its browser is
                logged in to the marketplace, with the account's nickname.
  search        Asks for pages 1..N of a search listing: page 1 is opened at
                URL, later pages are reached by the agent clicking "下一页".
                Each page is saved in DIR as page-NNN.html (the page's body
                HTML in UTF-8) with one line in DIR/manifest.jsonl:
                {"page", "bytes" (length as the agent sent it, GB18030),
                 "file", "file_bytes", "time", "elapsed_ms", "url"}.
                Answers showing another page than the one asked for are
                saved as extra-NNN.html, listed in DIR/extra.jsonl and
                otherwise ignored.
  serve         Keeps the agent connected and prints what it sends; each
                line typed on standard input is sent to the agent as one
                message (for example A0010$https://www.taobao.com/$).

Options:
  --port N        Port to listen on (default 10052, the agent's port; 0 picks
                  a free one, shown by serve and --verbose).
  --wait S        Seconds to wait for the agent to connect (default 120).
  --timeout S     Seconds to wait for each answer (default 60).
  --verbose       Log connections, registrations and every message sent.
  --help          Show this text.

Exit codes:
  0    done (login-state: logged in)
  1    cannot listen on the port, or another start-up failure
  2    bad command line
  3    the agent never connected within --wait
  4    not logged in (login-state) or logged out during a search
  5    no answer within --timeout
  6    the agent closed its connection and did not come back
  7    the pages could not be written to DIR
  130  interrupted
)";
}

}  // namespace controller
