/*
 * Serves the market from a background thread: the constructor listens and starts run(), a byte
 * written to the pipe ends it, and the destructor joins the thread before it closes the pipe that
 * run() was given.
 */
#include "tests/marketsim/running_market.h"

#include <unistd.h>

#include "tests/marketsim/http_test_client.h"

namespace marketsim::testing {

RunningMarket::RunningMarket(MarketOptions options)
    : market_(std::move(options)), server_([this](const HttpRequest& r) { return market_.handle(r); }) {
  std::string error;
  listening_ = server_.listen(0, &error);
  if (::pipe(stop_) != 0) listening_ = false;
  // If listening or the pipe failed, no thread starts, so tests should check listening() first.
  if (listening_) thread_ = std::thread([this] { server_.run(stop_[0]); });
}

RunningMarket::~RunningMarket() {
  if (thread_.joinable()) {
    ssize_t ignored = ::write(stop_[1], "x", 1);
    (void)ignored;
    thread_.join();
  }
  if (stop_[0] >= 0) ::close(stop_[0]);
  if (stop_[1] >= 0) ::close(stop_[1]);
}

std::string RunningMarket::logIn() {
  HttpTestClient client(port());
  return sessionCookie(client.request("POST", "/member/quick_login.do"));
}

}  // namespace marketsim::testing
