// ControllerListener: a real TCP listener on 127.0.0.1 standing in for the
// controller; it records every connection and every byte received.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// Listens on a free port from construction to destruction. Connections are
// numbered from 0 in the order they were accepted. Thread-safe.
class ControllerListener {
 public:
  ControllerListener();
  ~ControllerListener();
  ControllerListener(const ControllerListener&) = delete;
  ControllerListener& operator=(const ControllerListener&) = delete;

  int port() const { return port_; }
  size_t connectionCount() const;
  // Bytes received on a connection so far; "" for one not (yet) accepted.
  std::string received(size_t connection) const;
  // True once the peer closed the connection.
  bool closedByPeer(size_t connection) const;
  // Waits until `condition` holds (checked whenever something happens).
  bool waitFor(const std::function<bool()>& condition, int timeoutMs);
  bool send(size_t connection, const std::string& bytes);

 private:
  struct Connection {
    int fd = -1;
    std::string received;
    bool closed = false;
  };
  void run();

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  std::thread thread_;
};

}  // namespace e2e
