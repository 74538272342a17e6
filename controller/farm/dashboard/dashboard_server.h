// DashboardServer: the farm's dashboard over HTTP (cpp-httplib). Pages and
// their JSON under /api/, a stream of change events fed by one ChangeFeed,
// and the actions as POSTs that carry the session's CSRF token.
//
// Every answer carries a Content-Security-Policy that lets only the
// dashboard's own script and style run (no inline code, no frames, nothing
// from elsewhere), nosniff and no-referrer. The page fills itself from the
// JSON with text nodes, so nothing that came from a marketplace page is ever
// parsed as HTML. Threads, request sizes and open event streams are bounded.
#pragma once

#include <memory>
#include <string>

#include "controller/status/status.h"

namespace controller::farm {

struct DashboardSettings {
  std::string db;                // libpq connection string
  std::string host = "127.0.0.1";
  int port = 8080;               // 0 for any free port
  std::string token;             // "" for none: then only a loopback host is allowed
  int threads = 8;
};

class DashboardServer {
 public:
  explicit DashboardServer(DashboardSettings settings);
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Binds the address; fails (kFailure) with a reason. port() is known
  // after.
  Status bind();
  int port() const { return port_; }
  // Serves until stop() (from another thread).
  void run();
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
  int port_ = 0;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string& host);

}  // namespace controller::farm
