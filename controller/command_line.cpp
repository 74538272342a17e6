#include "controller/command_line.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <cstdlib>

#include "base/number_text.h"
#include "controller/items/url_text.h"

namespace controller {
namespace {

constexpr const char* kCommands = "login-state, search, serve, extract or report";

}  // namespace

bool parseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0 || v > 86400 * 7) return false;
  value = v;
  return true;
}

namespace {

// "MS" or "MS:JITTER", each 0 to one hour in milliseconds.
bool parsePace(const std::string& text, int& ms, int& jitterMs) {
  const size_t colon = text.find(':');
  std::optional<long> pace = base::parseDecimal(std::string_view(text).substr(0, colon), 0, 3'600'000);
  std::optional<long> jitter =
      colon == std::string::npos ? std::optional<long>(0)
                                 : base::parseDecimal(std::string_view(text).substr(colon + 1), 0, 3'600'000);
  if (!pace || !jitter) return false;
  ms = static_cast<int>(*pace);
  jitterMs = static_cast<int>(*jitter);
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
  bool haveUrl = false, havePages = false, haveOut = false, haveRules = false;
  bool searchOnly = false;  // an option only a search takes was given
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
    } else if (name == "--resume" || name == "--force" || name == "--no-login-check") {
      (name == "--resume" ? options.resume : name == "--force" ? options.force : options.loginCheck) =
          name != "--no-login-check";
      searchOnly = true;
    } else if (name == "--pace" || name == "--login-url" || name == "--wall-timeout" || name == "--snapshots") {
      if (!takeValue()) return fail(name + " needs a value");
      searchOnly = true;
      if (name == "--wall-timeout") {
        if (!parseSeconds(value, options.wallTimeoutSeconds))
          return fail("--wall-timeout takes a number of seconds above 0, not '" + value + "'");
      } else if (name == "--snapshots") {
        if (value.empty()) return fail("--snapshots needs the agent's snapshot directory");
        options.snapshotDir = value;
      } else if (name == "--pace") {
        if (!parsePace(value, options.paceMs, options.paceJitterMs))
          return fail("--pace takes MS or MS:JITTER in milliseconds (up to 3600000), not '" + value + "'");
      } else {
        std::string reason;
        if (!isTaskUrl(value, &reason)) return fail("--login-url: " + reason);
        options.loginUrl = value;
      }
    } else if (name == "--port" || name == "--wait" || name == "--timeout" || name == "--url" ||
               name == "--pages" || name == "--out" || name == "--rules") {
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
      } else if (name == "--rules") {
        if (value.empty()) return fail("--rules needs a file");
        options.rulesFile = value;
        haveRules = true;
      } else {
        if (value.empty()) return fail("--out needs a directory");
        options.outDir = value;
        haveOut = true;
      }
    } else if (arg.rfind("-", 0) == 0) {
      return fail("unknown option '" + arg + "'");
    } else if (haveCommand && (options.command == Command::kExtract || options.command == Command::kReport) &&
               options.jobDir.empty()) {
      options.jobDir = arg;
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
    } else if (arg == "extract") {
      options.command = Command::kExtract;
      haveCommand = true;
    } else if (arg == "report") {
      options.command = Command::kReport;
      haveCommand = true;
    } else {
      return fail("unknown command '" + arg + "' (" + kCommands + ")");
    }
  }
  if (help) {
    options.command = Command::kHelp;
    return true;
  }
  if (!haveCommand) return fail(std::string("no command given (") + kCommands + ")");
  if (searchOnly && options.command != Command::kSearch)
    return fail("--resume, --force, --pace, --login-url, --no-login-check, --wall-timeout and --snapshots go with "
                "search only");
  if (options.resume && options.force) return fail("--resume and --force exclude each other");
  switch (options.command) {
    case Command::kLoginState:
      if (!haveUrl) return fail("login-state needs --url");
      if (havePages || haveOut || haveRules) return fail("login-state takes no --pages, --out or --rules");
      break;
    case Command::kSearch:
      if (!haveUrl || !havePages || !haveOut) return fail("search needs --url, --pages and --out");
      break;
    case Command::kServe:
      if (haveUrl || havePages || haveOut || haveRules) return fail("serve takes no --url, --pages, --out or --rules");
      break;
    case Command::kExtract:
    case Command::kReport: {
      const std::string command = options.command == Command::kExtract ? "extract" : "report";
      if (options.jobDir.empty()) return fail(command + " needs the folder of a search job");
      if (haveUrl || havePages || haveOut) return fail(command + " takes no --url, --pages or --out");
      if (haveRules && options.command == Command::kReport) return fail("report takes no --rules");
      break;
    }
    case Command::kHelp:
      break;
  }
  return true;
}

std::string usageText() {
  return R"(Usage:
  controller [options] login-state --url URL
  controller [options] search --url URL --pages N --out DIR [--resume | --force]
                    [--pace MS[:JITTER]] [--no-login-check] [--login-url URL]
                    [--rules FILE] [--wall-timeout S] [--snapshots DIR]
  controller [options] serve
  controller extract [--rules FILE] DIR
  controller report DIR
  controller farm init|add|work|status|export ...   (see controller farm --help)

Serves the marketplace page agent on 127.0.0.1 (port 10052). Start the
controller first: the agent connects once at start-up and never retries a
failed first connection.

Commands:
  login-state   Asks the agent to open URL and prints whether its browser is
                logged in to the marketplace, with the account's nickname.
  search        Asks for pages 1..N of a search listing: page 1 is opened at
                URL, later pages are reached by the agent clicking "下一页".
                First it checks that the agent's browser is logged in
                (an A0010 task for the site's root page, or --login-url).
                Each page is saved in DIR as page-NNN.html (the page's body
                HTML in UTF-8) with one line in DIR/manifest.jsonl:
                {"page", "bytes" (length as the agent sent it, GB18030),
                 "file", "file_bytes", "time" (of the answer),
                 "elapsed_ms", "task_time" (when the task went out),
                 "task_gap_ms" (since the previous page task), "url",
                 "items", "new_items", "duplicates", "total_pages" (when the
                 page reports it), "anomaly": "no items" (when it has none)}.
                Files are written under a temporary name and renamed, so
                every file named like a page is whole and every manifest
                line names a whole file, also after Ctrl-C or a full disk.
                The items of each page go to DIR/items.jsonl as the page
                arrives, one JSON object per item: "page", "position", each
                field of the rules, "<name>_value" for each of its "numbers",
                "duplicate_of_page" (where the same id was first seen, else
                null); DIR/items.csv holds the same for spreadsheets (UTF-8
                with a byte-order mark), written at the end. A page without
                items is warned of at once; the job goes on.
                Answers showing another page than the one asked for are
                saved as extra-NNN.html, listed in DIR/extra.jsonl and
                otherwise ignored. An answer that is neither the page asked
                for nor a log-in prompt and holds no items is the site's
                verification page: the controller says at once "page N
                shows a verification page: solve it in the agent's window",
                keeps it as an extra with a manifest line {"page",
                "anomaly": "verification", "file", ...} that is no page of
                the job, and waits for the agent's next answers (it opens
                the page again by itself) up to --wall-timeout. A DIR
                holding an earlier job's files is refused unless --resume or
                --force is given.
  serve         Keeps the agent connected and prints what it sends; each
                line typed on standard input is sent to the agent as one
                message (for example A0010$https://www.taobao.com/$).
  extract       Extracts the items of the pages of DIR again (after fixing
                the rules) and replaces items.jsonl, items.csv and the item
                counts of manifest.jsonl, each in one step. Needs no agent.
  report        Writes DIR/report.html, one file that opens in any browser
                without a network: the job, a price histogram, sales by
                location and a table of the items that sorts by a click on
                a column's header. Needs no agent.
  farm          Many agents, one queue of jobs on PostgreSQL.

Options:
  --rules FILE    The rules that say where the items are, as JSON:
                    {"item": "div.item",
                     "fields": {"id": "@data-id", "title": "a.title",
                                "url": "a.title@href", "price": ".price"},
                     "numbers": ["price"], "total_pages": ".pager .total"}
                  A field is "SELECTOR" (the text of its first match in the
                  item), "SELECTOR@ATTR" (that attribute) or "@ATTR" (the
                  item's own attribute). Default: built-in rules for the
                  marketplace simulator's pages.
  --port N        Port to listen on (default 10052, the agent's port; 0 picks
                  a free one, shown by serve and --verbose).
  --wait S        Seconds to wait for the agent to connect (default 120).
  --timeout S     Seconds to wait for each answer (default 60).
  --verbose       Log connections, registrations and every message sent.
  --help          Show this text.

Search options:
  --resume        Go on with the job in DIR: pages saved there (as its
                  manifest lists them) are kept and never asked for again;
                  the next page is asked for by the "下一页" link of the last
                  one saved, and their items are extracted again from
                  their files. URL must be the job's search URL.
  --force         Remove the files an earlier job wrote into DIR (pages,
                  extras, manifests, items files, report) before starting;
                  other files in DIR are left alone.
  --pace MS[:JITTER]
                  Wait at least MS milliseconds between two page tasks, plus
                  a random 0..JITTER (default: no wait beyond the link's own
                  gap of one second).
  --no-login-check
                  Skip the login check before the first page.
  --login-url URL Page for the login check (default: the root page of the
                  search URL's site).
  --wall-timeout S
                  Seconds a verification page may stand, from its first
                  answer, before the job ends with exit code 9 (default
                  600).
  --snapshots DIR The agent's --snapshots folder: the message about a
                  verification page names DIR/main.png, where it shows.

Exit codes:
  0    done (login-state: logged in)
  1    cannot listen on the port, or another start-up failure
  2    bad command line, or a rules file that cannot be used; DIR holds
       an earlier job's files (without --resume or --force), or cannot be
       resumed
  3    the agent never connected within --wait
  4    not logged in (login-state, or the check before a search) or
       logged out during a search
  5    no answer within --timeout
  6    the agent closed its connection and did not come back
  7    the pages or the items could not be written (or DIR read)
  8    a listing page yielded no items with the rules (search, extract);
       everything is saved: fix the rules and run extract
  9    a verification page was not solved within --wall-timeout (search:
       the pages saved so far stay; --resume goes on)
  130  interrupted (search: the pages saved so far stay; --resume goes on)
)";
}

}  // namespace controller
