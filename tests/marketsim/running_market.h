// RunningMarket: the simulated marketplace served in the test's own process,
// for tests that talk to it over real HTTP (a test client or a browser).
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "marketsim/http_server.h"
#include "marketsim/market.h"

namespace marketsim::testing {

// The market on its own thread, on a free port of 127.0.0.1, stopped through
// a pipe when destroyed.
class RunningMarket {
 public:
  explicit RunningMarket(MarketOptions options = {});
  ~RunningMarket();
  RunningMarket(const RunningMarket&) = delete;
  RunningMarket& operator=(const RunningMarket&) = delete;

  bool listening() const { return listening_; }
  uint16_t port() const { return server_.port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // Logs in through the quick-login button's form; returns the cookie.
  std::string logIn();

 private:
  Market market_;
  HttpServer server_;
  bool listening_ = false;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace marketsim::testing
