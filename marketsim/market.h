// Market: the simulated marketplace behind the HTTP server. Routes each
// request to its page and keeps the sessions (cookie "sid").
//
// Not thread-safe; the server calls it from its one thread.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "marketsim/http_message.h"
#include "marketsim/market_pages.h"
#include "marketsim/sim_options.h"

namespace marketsim {

// The listing that `queryString` ("q=123&page=2") asks for, as the market
// shows it to a logged-in visitor: a missing or bad page number is page 1,
// a number past the end the last page. The epoch is the query's "epoch"
// when it has one, else `epoch`.
ListingView listingViewFor(const MarketOptions& options, const std::string& queryString, int epoch);
inline ListingView listingViewFor(const MarketOptions& options, const std::string& queryString) {
  return listingViewFor(options, queryString, options.epoch);
}

class Market {
 public:
  explicit Market(MarketOptions options);

  // The answer to one request; never fails (unknown paths get 404, wrong
  // methods 405).
  HttpResponse handle(const HttpRequest& request);

  static constexpr size_t kMaxSessions = 10000;

 private:
  struct Session {
    bool loggedIn = false;
    int pagesServed = 0;  // listing pages since the login
    uint64_t createdAt = 0;
    std::set<long long> solvedWalls;  // wall pages whose slider was solved (wallKey)
  };

  HttpResponse search(const HttpRequest& request, bool partOnly);
  HttpResponse quickLogin(const HttpRequest& request);
  HttpResponse logout(const HttpRequest& request);
  HttpResponse solveWall(const HttpRequest& request);
  HttpResponse loginPage(const HttpRequest& request);
  HttpResponse epoch(const HttpRequest& request);
  // The session the request's cookie names, or null.
  Session* sessionOf(const HttpRequest& request);
  std::string newSessionId();

  MarketOptions options_;
  std::unordered_map<std::string, Session> sessions_;
  uint64_t sessionCounter_ = 0;
  int epoch_ = 0;
  std::mt19937_64 random_;
};

}  // namespace marketsim
