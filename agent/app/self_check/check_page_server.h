// CheckPageServer: serves the self-check's page from memory on the loopback
// interface, two sites of it (127.0.0.1 for the page, localhost for its
// frame), and keeps what the browser sent: the request headers of the page
// and of the frame, and the reports the page posts back.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace agent::app {

// Header names are lower case.
using RequestHeaders = std::map<std::string, std::string>;

class CheckPageServer {
 public:
  CheckPageServer();
  // Stops serving and joins the server's thread.
  ~CheckPageServer();
  CheckPageServer(const CheckPageServer&) = delete;
  CheckPageServer& operator=(const CheckPageServer&) = delete;

  // Binds a free port of 127.0.0.1 and serves on a thread of its own. False,
  // with `error` set, when no port can be had.
  bool start(std::string* error);

  // http://127.0.0.1:<port>/
  std::string pageUrl() const;

  // Waits up to `timeoutMs` for the `count`-th report the page posted to
  // `path` ("/seen" after each load, "/reads" after the agent's reads);
  // nothing when none came in time or it is not JSON.
  std::optional<nlohmann::json> waitForReport(const std::string& path, size_t count, int timeoutMs);
  // The headers of the last request of `path` ("/" or "/frame").
  RequestHeaders headersOf(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable reported_;
  std::map<std::string, std::vector<std::string>> reports_;
  std::map<std::string, RequestHeaders> headers_;
};

}  // namespace agent::app
