#include "tests/support/message_receivers.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace test_support {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool knownKey(const std::vector<ReceivedMessage>& messages, const std::string& key) {
  return !key.empty() && std::any_of(messages.begin(), messages.end(),
                                     [&](const ReceivedMessage& message) { return message.key == key; });
}

std::string base64Decode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, value = 0;
  for (char c : text) {
    const size_t at = kAlphabet.find(c);
    if (at == std::string::npos) continue;
    value = (value << 6) | static_cast<int>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

HttpReceiver::HttpReceiver() : server_(std::make_unique<httplib::Server>()) {
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    ReceivedMessage message;
    message.path = request.path;
    message.target = request.target;
    for (const auto& [name, value] : request.headers) message.headers[lower(name)] = value;
    message.body = request.body;
    message.key = request.get_header_value("Idempotency-Key");
    std::unique_lock<std::mutex> lock(mutex_);
    deliveries_.push_back(message);
    changed_.notify_all();
    if (refuse_ > 0) {
      --refuse_;
      response.status = 500;
      response.set_content("try again later", "text/plain");
      return;
    }
    changed_.wait(lock, [&] { return !holding_; });
    if (!knownKey(accepted_, message.key)) accepted_.push_back(message);
    changed_.notify_all();
    response.status = 200;
    response.set_content("{\"ok\":true}", "application/json");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Bound and listening already: connections wait for the accepting thread.
}

HttpReceiver::~HttpReceiver() {
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpReceiver::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpReceiver::refuseNext(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  refuse_ = count;
}

void HttpReceiver::hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

void HttpReceiver::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

std::vector<ReceivedMessage> HttpReceiver::deliveries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_;
}

std::vector<ReceivedMessage> HttpReceiver::accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

bool HttpReceiver::waitForDeliveries(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return deliveries_.size() >= count; });
}

bool HttpReceiver::waitForAccepted(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return accepted_.size() >= count; });
}

SmtpReceiver::SmtpReceiver() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd watched{listenFd_, POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      sessions_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

SmtpReceiver::~SmtpReceiver() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& session : sessions_)
    if (session.joinable()) session.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void SmtpReceiver::serve(int fd) {
  std::string buffer;
  auto say = [&](const std::string& line) { (void)!::write(fd, line.data(), line.size()); };
  // One line (without its CRLF), or false when the peer left or we stop.
  auto readLine = [&](std::string& line) {
    for (;;) {
      const size_t end = buffer.find("\r\n");
      if (end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      pollfd watched{fd, POLLIN, 0};
      if (stopping_) return false;
      if (::poll(&watched, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  };
  say("220 receiver.test ESMTP\r\n");
  ReceivedMessage mail;
  std::string line;
  while (readLine(line)) {
    const std::string verb = lower(line.substr(0, std::min<size_t>(line.size(), 4)));
    if (verb == "ehlo" || verb == "helo") {
      say("250-receiver.test\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
    } else if (verb == "auth") {
      // "AUTH PLAIN <credentials>", or the credentials on a line of their own.
      std::string credentials = line.size() > 11 ? line.substr(11) : "";
      if (credentials.empty()) {
        say("334 \r\n");
        if (!readLine(credentials)) break;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        logins_.push_back(base64Decode(credentials));
      }
      say("235 ok\r\n");
    } else if (verb == "mail") {
      mail = ReceivedMessage{};
      say("250 ok\r\n");
    } else if (verb == "rcpt") {
      const size_t open = line.find('<'), close = line.find('>');
      if (open != std::string::npos && close != std::string::npos) mail.path = line.substr(open + 1, close - open - 1);
      say("250 ok\r\n");
    } else if (verb == "data") {
      say("354 go ahead\r\n");
      std::string text;
      while (readLine(line) && line != ".") text += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
      mail.body = text;
      const size_t id = lower(text).find("message-id: <");
      if (id != std::string::npos) mail.key = text.substr(id + 13, text.find('>', id) - id - 13);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!knownKey(accepted_, mail.key)) accepted_.push_back(mail);
        changed_.notify_all();
      }
      say("250 queued\r\n");
    } else if (verb == "quit") {
      say("221 bye\r\n");
      break;
    } else {
      say("250 ok\r\n");
    }
  }
  ::close(fd);
}

std::vector<ReceivedMessage> SmtpReceiver::accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

std::vector<std::string> SmtpReceiver::logins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

bool SmtpReceiver::waitForAccepted(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return accepted_.size() >= count; });
}

}  // namespace test_support
