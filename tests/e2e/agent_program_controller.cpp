#include "tests/e2e/agent_program_controller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace e2e {

ControllerListener::ControllerListener(int receiveBufferBytes) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (receiveBufferBytes > 0)
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listenFd_, 8);
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  ::pipe2(wakeFds_, O_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

ControllerListener::~ControllerListener() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
  for (Connection& connection : connections_)
    if (connection.fd >= 0) ::close(connection.fd);
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

void ControllerListener::wake() {
  const char byte = 0;
  [[maybe_unused]] ssize_t ignored = ::write(wakeFds_[1], &byte, 1);
}

void ControllerListener::run() {
  for (;;) {
    std::vector<pollfd> fds{{wakeFds_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    std::vector<size_t> which;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].closed || !connections_[i].reading) continue;
        fds.push_back({connections_[i].fd, POLLIN, 0});
        which.push_back(i);
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      char bytes[64];
      [[maybe_unused]] ssize_t ignored = ::read(wakeFds_[0], bytes, sizeof bytes);
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      continue;  // the set of connections to read changed
    }
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back({fd, "", false});
        changed_.notify_all();
      }
    }
    for (size_t k = 2; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      char buffer[65536];
      ssize_t n = ::recv(fds[k].fd, buffer, sizeof buffer, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      Connection& connection = connections_[which[k - 2]];
      if (n > 0)
        connection.received.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        connection.closed = true;
      changed_.notify_all();
    }
  }
}

size_t ControllerListener::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

std::string ControllerListener::received(size_t connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection < connections_.size() ? connections_[connection].received : std::string();
}

bool ControllerListener::closedByPeer(size_t connection) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection < connections_.size() && connections_[connection].closed;
}

bool ControllerListener::waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    lock.unlock();
    const bool done = condition();
    lock.lock();
    if (done) return true;
    // Wake now and then as well: a condition may depend on other things.
    if (changed_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= end) {
      lock.unlock();  // the condition may read the listener's state
      return condition();
    }
  }
}

bool ControllerListener::send(size_t connection, const std::string& bytes) {
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection >= connections_.size()) return false;
    fd = connections_[connection].fd;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void ControllerListener::setReading(size_t connection, bool reading) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection >= connections_.size()) return;
    connections_[connection].reading = reading;
  }
  wake();
}

}  // namespace e2e
