// HttpServer: a small HTTP/1.1 server on 127.0.0.1 for the simulator. One
// thread, poll() over every connection: keep-alive, many connections at once
// (browsers open several), answers that wait (slow pages) and answers that
// never finish (a page that never completes loading). Requests are bounded
// (RequestParser); malformed ones get 400 and the connection closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/net/tcp_listener.h"
#include "marketsim/http_message.h"

namespace marketsim {

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  static constexpr size_t kMaxConnections = 256;
  static constexpr std::chrono::seconds kIdleTimeout{60};
  static constexpr std::chrono::seconds kLingerTime{2};

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port). False with `error` on failure.
  bool listen(uint16_t port, std::string* error);
  uint16_t port() const { return listener_.port(); }

  // One line per request ("GET /search?q=1 -> 200") goes to `log`, which
  // must outlive the server; null: none.
  void setLog(base::Log* log) { log_ = log; }

  // Serves until `stopFd` becomes readable; -1 serves forever. Call from one
  // thread only.
  void run(int stopFd);

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  void acceptAll(Clock::time_point now);
  // Reads what is there; false when the connection is to be closed.
  bool readFrom(Connection& connection, Clock::time_point now);
  // Parses and answers the next buffered request, if any.
  void serveNext(Connection& connection, Clock::time_point now);
  void startWriting(Connection& connection);
  // Writes what it can; false when the connection is to be closed.
  bool writeTo(Connection& connection);

  Handler handler_;
  base::TcpListener listener_;
  std::vector<std::unique_ptr<Connection>> connections_;
  base::Log* log_ = nullptr;
};

}  // namespace marketsim
