#include "marketsim/sim_options.h"

#include <optional>

#include "base/command_line/option_values.h"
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

namespace {

using base::cli::TakeValue;

TakeValue pageSet(PageSet& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (parsePageSet(value, target)) return true;
    *error = name + " takes \"all\" or page numbers such as 2,4-6, not " + base::cli::echo(value);
    return false;
  };
}

TakeValue epochSet(PageSet& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (parsePageSet(value, target)) return true;
    *error = name + " takes \"all\" or epochs such as 2,4-6, not " + base::cli::echo(value);
    return false;
  };
}

TakeValue nickname(std::string& target) {
  return [&target](const std::string& name, const std::string& value, std::string* error) {
    if (value.empty() || value.size() > 200) {
      *error = name + " takes a name of 1 to 200 bytes";
      return false;
    }
    target = value;
    return true;
  };
}

TakeValue query(bool& dump, std::string& target) {
  return [&dump, &target](const std::string&, const std::string& value, std::string*) {
    dump = true;
    target = value;
    return true;
  };
}

}  // namespace

base::cli::Program marketProgram(MarketOptions& o) {
  using base::cli::flag;
  using base::cli::wholeNumber;
  base::cli::Program program;
  program.name = "marketsim";
  program.summary =
      "A local marketplace for the page agent: search listings with a pager, the member login page with its "
      "quick-login button, and a session cookie. Prints its origin (http://127.0.0.1:PORT) as the first line of "
      "output, then serves until SIGINT or SIGTERM.\n"
      "\n"
      "Pages:\n"
      "   /search?q=WORDS&page=N   listing page N (logged in), else a log-in prompt\n"
      "   /member/login.jhtml      the login page; its J_SubmitQuick button logs in\n"
      "   /member/logout.jhtml     ends the session\n"
      "   /verify/slide            (POST, page=N) the verification slider was solved\n"
      "   /sim/epoch               (POST, epoch=N) moves the listings' clock to N; GET tells the\n"
      "                            epoch. A listing asked for with &epoch=N shows that epoch\n"
      "                            whatever the clock";
  program.options = {
      {"--port", "N", {}, wholeNumber(o.port, 0, 65535), "Port on 127.0.0.1 (default 0: a free port)."},
      {"--nick", "NAME", {}, nickname(o.nickname), "The account's nickname (default " + o.nickname + ")."},
      {"--not-signed-in-elsewhere", "", {}, flag(o.signedInElsewhere, false),
       "The quick-login button is missing; no login."},
      {"--delay-ms", "MS", {}, wholeNumber(o.delayMs, 0, 600000), "Listing pages answer MS later."},
      {"--hang-pages", "SET", {}, pageSet(o.hangPages), "These listing pages never finish loading."},
      {"--unmarked-pages", "SET", {}, pageSet(o.unmarkedPages), "These pagers lack the current-page mark."},
      {"--no-report-pages", "SET", {}, pageSet(o.unreportablePages), "These listings lack \"举报该宝贝\"."},
      {"--wall-pages", "SET", {}, pageSet(o.wallPages),
       "These listing pages first show a verification page (header with \"退出\", a slider to drag, no "
       "listing); once solved in that session they show the listing."},
      {"--session-pages", "N", {}, wholeNumber(o.sessionPages, 0, 1000000),
       "A login lasts N listing pages (the agent's own start-up page counts), then pages show \"亲，请登录\" "
       "(default 0: no end)."},
      {"--script-pager", "", {}, flag(o.scriptPager), "The pager loads pages in place by script."},
      {"--total-pages", "N", {}, wholeNumber(o.totalPages, 1, 1000000),
       "Pages in a listing (default " + std::to_string(o.totalPages) + ")."},
      {"--items", "N", {}, wholeNumber(o.itemsPerPage, 0, 1000),
       "Items per page (default " + std::to_string(o.itemsPerPage) + ")."},
      {"--epoch", "N", {}, wholeNumber(o.epoch, 0, 1000000),
       "The listings' clock at start (default 0: the market never changes). From epoch 1 on, each epoch moves "
       "some prices for that epoch and sends some items away for three epochs, with a newcomer in their place."},
      {"--variant", "N", {}, wholeNumber(o.variant, 0, 1000000), "Another market that moves with the clock."},
      {"--markup-epochs", "SET", {}, epochSet(o.otherMarkupEpochs),
       "In these epochs items stand in another mark-up (li.goods), which the built-in rules miss."},
      {"--wall-epochs", "SET", {}, epochSet(o.wallEpochs),
       "In these epochs every listing page first shows the verification page, as --wall-pages does."},
      {"--verbose", "", {}, flag(o.verbose), "Log each request on stderr."},
      {"--dump-items", "QUERY", {}, query(o.dumpItems, o.dumpItemsQuery),
       "Print the items of the listing page that QUERY (such as 'q=123&page=2') asks for as a JSON array, from "
       "the generator behind the pages, and exit; --items, --total-pages, --epoch and --variant apply (and "
       "epoch=N in QUERY)."},
  };
  program.footer = "SET is \"all\" or page numbers such as 2,4-6.\n";
  return program;
}

base::cli::Outcome parseMarketOptions(const std::vector<std::string>& args, MarketOptions& options) {
  return base::cli::parse(marketProgram(options), args);
}

}  // namespace marketsim
