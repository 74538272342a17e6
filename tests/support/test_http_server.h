// TestHttpServer: a small threaded HTTP/1.1 server on 127.0.0.1 for browser
// tests.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// One registered answer.
struct Page {
  Page() = default;
  Page(std::string body, std::string contentType = "text/html; charset=utf-8", int status = 200)  // NOLINT
      : body(std::move(body)), contentType(std::move(contentType)), status(status) {}

  std::string body;
  std::string contentType = "text/html; charset=utf-8";
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. {"Location", "/b"}
  int delayMs = 0;  // wait before answering
};

// Listens on a free port of 127.0.0.1 from construction to destruction. Any
// Host is accepted (a.test and b.test map here). Pages are looked up by path
// (without the query), then files under the fixture directory; anything else
// is 404. Keep-alive connections, one thread each. Thread-safe.
class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // Registers (or replaces) the answer for a path such as "/frames/top.html".
  void addPage(const std::string& path, Page page);
  void addPage(const std::string& path, std::string body) { addPage(path, Page(std::move(body))); }
  // Files of this directory are served by their relative path.
  void serveDirectory(const std::string& directory);
  // How often a path was asked for (query stripped).
  int requestCount(const std::string& path) const;
  // The value of header `name` (any case) in the newest request for a path
  // (query stripped); "" when there was none or it lacked the header.
  std::string requestHeader(const std::string& path, const std::string& name) const;

 private:
  void acceptLoop();
  void serve(int fd);
  bool answer(int fd, const std::string& method, const std::string& target, const std::string& head);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;  // guards: pages_, counts_, heads_, directory_, workers_, openFds_
  std::map<std::string, Page> pages_;
  std::map<std::string, int> counts_;
  std::map<std::string, std::string> heads_;  // the newest request head per path
  std::string directory_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
};

}  // namespace test_support
