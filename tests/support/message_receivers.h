// Receivers of the farm's notifications for tests, on 127.0.0.1: an HTTP
// server (cpp-httplib) that records every POST and can refuse the next ones
// or hold them, and a small SMTP server that records every mail. Both accept
// a message once per idempotency key, as a careful receiver does, and keep
// every delivery besides.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace test_support {

struct ReceivedMessage {
  std::string path;                           // HTTP: the request's path; SMTP: the recipient
  std::string target;                         // HTTP: the path with its query
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;                           // HTTP: the body; SMTP: the mail as sent (headers and text)
  std::string key;                            // Idempotency-Key, or the mail's Message-ID
};

class HttpReceiver {
 public:
  HttpReceiver();
  ~HttpReceiver();
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path = "/hook") const;

  // The next `count` requests are answered 500.
  void refuseNext(int count);
  // Every request waits until release() before it is answered (200), and
  // counts as accepted once answered.
  void hold();
  void release();

  // Every request that came (refused ones too), in order.
  std::vector<ReceivedMessage> deliveries() const;
  // The accepted messages, one per idempotency key, in order.
  std::vector<ReceivedMessage> accepted() const;
  // Waits until `count` requests came (answered or not); false after `timeout`.
  bool waitForDeliveries(size_t count, std::chrono::milliseconds timeout) const;
  bool waitForAccepted(size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;  // guards: deliveries_, accepted_, refuse_, holding_
  mutable std::condition_variable changed_;
  std::vector<ReceivedMessage> deliveries_;
  std::vector<ReceivedMessage> accepted_;
  int refuse_ = 0;
  bool holding_ = false;
};

class SmtpReceiver {
 public:
  SmtpReceiver();
  ~SmtpReceiver();
  SmtpReceiver(const SmtpReceiver&) = delete;
  SmtpReceiver& operator=(const SmtpReceiver&) = delete;

  int port() const { return port_; }
  std::vector<ReceivedMessage> accepted() const;
  // "AUTH PLAIN" credentials seen, decoded ("\0user\0password").
  std::vector<std::string> logins() const;
  bool waitForAccepted(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void serve(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;  // guards: accepted_, logins_, sessions_
  mutable std::condition_variable changed_;
  std::vector<ReceivedMessage> accepted_;
  std::vector<std::string> logins_;
  std::vector<std::thread> sessions_;
};

}  // namespace test_support
