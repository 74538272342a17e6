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
  // A receive buffer given in bytes is what every accepted connection gets
  // (a small one fills soon once reading stops); 0 keeps the system's.
  explicit ControllerListener(int receiveBufferBytes = 0);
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
  // Stops or resumes reading a connection, as a controller that stalls: what
  // the peer sends then waits in the socket buffers.
  void setReading(size_t connection, bool reading);

 private:
  struct Connection {
    int fd = -1;
    std::string received;
    bool closed = false;
    bool reading = true;
  };
  void run();
  void wake();

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  bool stopping_ = false;
  int port_ = 0;
  mutable std::mutex mutex_;  // guards: stopping_, connections_
  std::condition_variable changed_;
  std::vector<Connection> connections_;
  std::thread thread_;
};

}  // namespace e2e
