// The simulator's knobs, from its command line.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/command_line/command_table.h"

namespace marketsim {

// A set of page numbers: "all", or a list such as "2,4-6".
struct PageSet {
  bool all = false;
  std::set<int> pages;
  bool contains(int page) const { return all || pages.count(page) > 0; }
  bool empty() const { return !all && pages.empty(); }
};

// Parses "all" or "2,4-6"; false on anything else.
bool parsePageSet(const std::string& text, PageSet& set);

struct MarketOptions {
  uint16_t port = 0;  // 0: a free port
  std::string nickname = "模拟买家小明";
  bool signedInElsewhere = true;  // the quick-login button can log in
  int delayMs = 0;                // listing pages answer this much later
  PageSet hangPages;              // listing pages whose load never finishes
  PageSet unmarkedPages;          // pager without the current-page mark
  PageSet unreportablePages;      // pages without "举报该宝贝"
  PageSet wallPages;              // listing pages shown only once a verification slider was solved
  int sessionPages = 0;           // a login lasts this many listing pages served; 0: no end
  bool scriptPager = false;       // the pager loads the next page in place by script
  int totalPages = 100;
  int itemsPerPage = 44;
  int epoch = 0;                 // the listings' clock at start (market_epochs.h); POST /sim/epoch moves it
  long variant = 0;              // which of many markets moves with the clock
  PageSet otherMarkupEpochs;     // epochs whose listings carry another mark-up
  PageSet wallEpochs;            // epochs whose every listing page first shows a verification page
  bool verbose = false;  // one log line per request on stderr
  bool dumpItems = false;      // print the items of one listing page and exit
  std::string dumpItemsQuery;  // its query string, "q=123&page=2"
};

// The simulator's command line, its rows writing into `options`.
base::cli::Program marketProgram(MarketOptions& options);

// Parses the arguments after the program name into `options`.
base::cli::Outcome parseMarketOptions(const std::vector<std::string>& args, MarketOptions& options);

}  // namespace marketsim
