// A blocking HTTP/1.1 client for tests, over a real TCP connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace marketsim::testing {

struct HttpReply {
  bool ok = false;  // a whole response was read
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  std::string header(const std::string& name) const;
};

class HttpTestClient {
 public:
  explicit HttpTestClient(uint16_t port);
  ~HttpTestClient();
  HttpTestClient(const HttpTestClient&) = delete;
  HttpTestClient& operator=(const HttpTestClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool sendRaw(const std::string& bytes);
  // Reads one response (by Content-Length, no body after HEAD) within
  // `timeout`.
  HttpReply readReply(std::chrono::milliseconds timeout = std::chrono::seconds(10), bool headOnly = false);
  // Sends a request and reads its response.
  HttpReply request(const std::string& method, const std::string& target, const std::string& cookie = {},
                    const std::string& body = {});
  // Bytes received so far that no reply has taken.
  const std::string& pending() const { return buffer_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
};

// One GET on a fresh connection.
HttpReply httpGet(uint16_t port, const std::string& target, const std::string& cookie = {});

// The "sid=..." part of a reply's Set-Cookie header.
std::string sessionCookie(const HttpReply& reply);

}  // namespace marketsim::testing
