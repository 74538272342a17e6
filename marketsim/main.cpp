// marketsim: the local marketplace simulator for the agent's tests and demo.
#include <iostream>
#include <string>
#include <vector>

#include "base/net/signal_watch.h"
#include "marketsim/http_server.h"
#include "marketsim/item_dump.h"
#include "marketsim/market.h"
#include "marketsim/sim_options.h"

int main(int argc, char** argv) {
  using namespace marketsim;
  std::vector<std::string> args(argv + 1, argv + argc);
  MarketOptions options;
  if (int code = base::cli::report(parseMarketOptions(args, options), std::cout, std::cerr); code >= 0) return code;
  if (options.dumpItems) {
    std::string error;
    if (!isListingQuery(options, options.dumpItemsQuery, &error)) {
      std::cerr << "marketsim: " << error << "\n";
      return 2;
    }
    std::cout << itemsJson(options, options.dumpItemsQuery);
    return 0;
  }
  base::SignalWatch signals;
  std::string error;
  Market market(options);
  HttpServer server([&market](const HttpRequest& request) { return market.handle(request); });
  if (!server.listen(options.port, &error)) {
    std::cerr << "marketsim: " << error << "\n";
    return 1;
  }
  if (options.verbose) server.setLog(&base::standardErrorLog());
  // The first line is the origin, for scripts and tests that start us.
  std::cout << "http://127.0.0.1:" << server.port() << std::endl;
  server.run(signals.fd());
  return 0;
}
