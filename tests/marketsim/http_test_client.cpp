/*
 * Sends requests over a loopback socket and parses the replies, blocking up to a deadline.
 * Received bytes collect in buffer_, and readReply takes one complete response from its front,
 * leaving any surplus for the next call. Failures show as an fd_ of -1, a false result or a reply
 * whose ok is false; nothing is thrown for them.
 */
#include "http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace marketsim::testing {

// Names are stored in lower case, so the caller must ask in lower case too. A missing header gives
// an empty string.
std::string HttpReply::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

HttpTestClient::HttpTestClient(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // Marks the client as unconnected, so that later sends and reads fail at once and the
    // destructor does not close the descriptor again.
    fd_ = -1;
  }
}

HttpTestClient::~HttpTestClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpTestClient::sendRaw(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error return instead of a signal that would kill the test.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

// Waits for one chunk. The deadline is a fixed point in time, so repeated calls share one budget
// and a slow trickle of bytes cannot extend it.
bool HttpTestClient::fill(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (fd_ < 0 || left.count() <= 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

HttpReply HttpTestClient::readReply(std::chrono::milliseconds timeout, bool headOnly) {
  HttpReply reply;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t headEnd;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(deadline)) return reply;
  std::string head = buffer_.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  // 12 is the 9 characters of "HTTP/1.1 " plus a three-digit status.
  if (statusLine.size() < 12 || statusLine.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
  reply.status = std::atoi(statusLine.c_str() + 9);
  size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(at, end - at);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t value = line.find_first_not_of(' ', colon + 1);
      reply.headers.emplace(name, value == std::string::npos ? "" : line.substr(value));
    }
    at = end + 2;
  }
  // Without a Content-Length header, atol reads an empty string and the body counts as empty.
  size_t length = headOnly ? 0 : static_cast<size_t>(std::atol(reply.header("content-length").c_str()));
  while (buffer_.size() < headEnd + 4 + length) {
    if (!fill(deadline)) {
      // On a timeout or a closed connection the reply keeps its status, headers and partial body,
      // but ok stays false and the bytes remain in buffer_.
      reply.body = buffer_.substr(headEnd + 4);
      return reply;
    }
  }
  reply.body = buffer_.substr(headEnd + 4, length);
  buffer_.erase(0, headEnd + 4 + length);
  reply.ok = true;
  return reply;
}

HttpReply HttpTestClient::request(const std::string& method, const std::string& target, const std::string& cookie,
                                  const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!cookie.empty()) text += "Cookie: " + cookie + "\r\n";
  // A POST states its length even when the body is empty.
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  if (!sendRaw(text)) return HttpReply();
  return readReply(std::chrono::seconds(10), method == "HEAD");
}

HttpReply httpGet(uint16_t port, const std::string& target, const std::string& cookie) {
  HttpTestClient client(port);
  return client.request("GET", target, cookie);
}

std::string sessionCookie(const HttpReply& reply) {
  std::string value = reply.header("set-cookie");
  // Without a semicolon find returns npos, and substr then keeps the whole value.
  return value.substr(0, value.find(';'));
}

}  // namespace marketsim::testing
