// ConnectionAttempts: counts TCP connection attempts to a port on this
// machine, refused ones included, by watching the opening SYN packets that
// arrive there through a raw socket. Needs CAP_NET_RAW (root).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace e2e::jobs {

// Watches from construction to destruction; a reading thread counts each
// SYN without ACK whose destination port is `port` (IPv4). Thread-safe.
class ConnectionAttempts {
 public:
  explicit ConnectionAttempts(int port);
  ~ConnectionAttempts();
  ConnectionAttempts(const ConnectionAttempts&) = delete;
  ConnectionAttempts& operator=(const ConnectionAttempts&) = delete;

  bool watching() const { return rawFd_ >= 0; }  // false without the right to raw sockets
  int count() const;
  // Waits until an attempt was seen and then none for `quietMs`: one connect
  // call may send more than one SYN (Qt tries again at once when refused).
  // False after the timeout.
  bool waitForQuietAfterAttempt(int quietMs, int timeoutMs);

 private:
  void run();

  int port_;
  int rawFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  mutable std::mutex mutex_;  // guards: count_, lastAttempt_
  std::condition_variable changed_;
  int count_ = 0;
  std::chrono::steady_clock::time_point lastAttempt_;
  std::thread thread_;
};

}  // namespace e2e::jobs
