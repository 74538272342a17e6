/*
 * Turns the command line into a MarketOptions, together with the page lists that some options
 * take. parseMarketOptions walks the arguments once from left to right and writes each recognised
 * value straight into the caller's options, so a repeated option keeps its last value, and after
 * an error the earlier ones stay set. Values come either inline (--port=8080) or as the next
 * argument. parsePageSet does the work for the four options that name pages. The outcome tells the
 * caller whether to run, show the help or report the error text.
 */
#include "marketsim/sim_options.h"

#include <optional>

#include "base/number_text.h"

namespace marketsim {

// Starts from an empty set, so pages from an earlier call are dropped, not merged. "2,4-6" gives
// the items "2" and "4-6" and so the pages 2, 4, 5 and 6; pages named twice count once. On false
// the set may already hold the items before the bad one.
bool parsePageSet(const std::string& text, PageSet& set) {
  set = PageSet();
  if (text == "all") {
    set.all = true;
    return true;
  }
  size_t start = 0;
  // With <= an empty text or a trailing comma still yields an empty item to be checked; with < it
  // would end the loop and pass as valid.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    size_t dash = item.find('-');
    std::optional<long> low, high;
    if (dash == std::string::npos) {
      // A single number is a range whose two ends are equal, so one loop below serves both forms.
      low = high = base::parseDecimal(item, 1, 1000000);
      if (!low) return false;
    } else {
      low = base::parseDecimal(std::string_view(item).substr(0, dash), 1, 1000000);
      high = base::parseDecimal(std::string_view(item).substr(dash + 1), 1, 1000000);
      // Bounds the work of one item: the ends may lie at most 100000 apart, so a single range adds
      // no more than 100001 pages. A reversed range such as 6-4 is refused.
      if (!low || !high || *high < *low || *high - *low > 100000) return false;
    }
    for (long page = *low; page <= *high; ++page) set.pages.insert(static_cast<int>(page));
    start = end + 1;
  }
  return true;
}

ParseOutcome parseMarketOptions(const std::vector<std::string>& args, MarketOptions& options, std::string* error) {
  // The caller may pass a null error when it needs only the outcome.
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return ParseOutcome::kError;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    size_t eq = name.find('=');
    // Only the first "=" splits, so --dump-items=q=123&page=2 gives the value "q=123&page=2" with
    // its own "=" signs intact.
    if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    // Fetches the value only for options that need one. Using the next argument moves i on, so the
    // loop does not read that value as an option; the argument is taken even if it begins with
    // "--".
    auto take = [&]() {
      if (inlineValue) return true;
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    // Help ends the parse at once: arguments after it are not checked, but an error before it
    // wins.
    if (name == "--help" || name == "-h") return ParseOutcome::kHelp;
    if (name == "--verbose") {
      options.verbose = true;
    } else if (name == "--script-pager") {
      options.scriptPager = true;
    } else if (name == "--not-signed-in-elsewhere") {
      options.signedInElsewhere = false;
    } else if (name == "--port" || name == "--delay-ms" || name == "--session-pages" || name == "--total-pages" ||
               name == "--items") {
      if (!take()) return fail(name + " needs a value");
      // Only --total-pages must be at least 1. Zero has a meaning for others, such as a free port
      // or a login without end.
      long low = name == "--total-pages" ? 1 : 0;
      long high = name == "--port" ? 65535 : name == "--delay-ms" ? 600000 : name == "--items" ? 1000 : 1000000;
      std::optional<long> number = base::parseDecimal(value, low, high);
      if (!number) {
        return fail(name + " takes a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                    value + "'");
      }
      // The limits above fit the fields, 65535 being the largest uint16_t, so these casts lose
      // nothing.
      if (name == "--port") options.port = static_cast<uint16_t>(*number);
      else if (name == "--delay-ms") options.delayMs = static_cast<int>(*number);
      else if (name == "--session-pages") options.sessionPages = static_cast<int>(*number);
      else if (name == "--total-pages") options.totalPages = static_cast<int>(*number);
      else options.itemsPerPage = static_cast<int>(*number);
    } else if (name == "--hang-pages" || name == "--unmarked-pages" || name == "--no-report-pages" ||
               name == "--wall-pages") {
      if (!take()) return fail(name + " needs a value");
      // The last branch stands for --wall-pages, so a new page option needs its own case here as
      // well as in the condition above.
      PageSet& set = name == "--hang-pages"        ? options.hangPages
                     : name == "--unmarked-pages"  ? options.unmarkedPages
                     : name == "--no-report-pages" ? options.unreportablePages
                                                   : options.wallPages;
      if (!parsePageSet(value, set)) return fail(name + " takes \"all\" or page numbers such as 2,4-6, not '" + value + "'");
    } else if (name == "--dump-items") {
      if (!take()) return fail("--dump-items needs a query such as 'q=123&page=2'");
      options.dumpItems = true;
      // The query is stored as given and not parsed here.
      options.dumpItemsQuery = value;
    } else if (name == "--nick") {
      if (!take()) return fail("--nick needs a value");
      // The limit counts bytes, not characters: the default name has 6 characters but takes 18
      // bytes in UTF-8.
      if (value.empty() || value.size() > 200) return fail("--nick takes a name of 1 to 200 bytes");
      options.nickname = value;
    } else {
      // Quotes the whole argument, since name has already lost any inline value.
      return fail("unknown argument '" + args[i] + "'");
    }
  }
  return ParseOutcome::kRun;
}

// The defaults in this text are typed by hand and repeat those of MarketOptions, so the two must
// change together.
std::string marketUsageText() {
  return R"(Usage: marketsim [options]

A local marketplace for the page agent: search listings with a pager, the
member login page with its quick-login button, and a session cookie. Prints
its origin (http://127.0.0.1:PORT) as the first line of output, then serves
until SIGINT or SIGTERM.

Pages:
  /search?q=WORDS&page=N   listing page N (logged in), else a log-in prompt
  /member/login.jhtml      the login page; its J_SubmitQuick button logs in
  /member/logout.jhtml     ends the session
  /verify/slide            (POST, page=N) the verification slider was solved

Options:
  --port N                  port on 127.0.0.1 (default 0: a free port)
  --nick NAME               the account's nickname (default 模拟买家小明)
  --not-signed-in-elsewhere the quick-login button is missing; no login
  --delay-ms MS             listing pages answer MS later
  --hang-pages SET          these listing pages never finish loading
  --unmarked-pages SET      these pagers lack the current-page mark
  --no-report-pages SET     these listings lack "举报该宝贝"
  --wall-pages SET          these listing pages first show a verification
                            page (header with "退出", a slider to drag, no
                            listing); once solved in that session they
                            show the listing
  --session-pages N         a login lasts N listing pages (the agent's own
                            start-up page counts), then pages show
                            "亲，请登录" (default 0: no end)
  --script-pager            the pager loads pages in place by script
  --total-pages N           pages in a listing (default 100)
  --items N                 items per page (default 44)
  --verbose                 log each request on stderr
  --dump-items QUERY        print the items of the listing page that QUERY
                            (such as 'q=123&page=2') asks for as a JSON
                            array, from the generator behind the pages, and
                            exit; --items and --total-pages apply
  --help                    show this text
SET is "all" or page numbers such as 2,4-6.
)";
}

}  // namespace marketsim
