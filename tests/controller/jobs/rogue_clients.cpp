#include "rogue_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace controller::testing {
namespace {

// A safety net: a controller that works closes a refused connection at once.
constexpr int kCloseWaitMs = 10000;

// Only async-signal-safe calls from here on: the test process has threads.

int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reads and drops what the peer sends until it closes the connection.
void waitForClose(int fd, int boundMs) {
  const int64_t end = monotonicMs() + boundMs;
  for (int64_t left = boundMs; left > 0; left = end - monotonicMs()) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[256];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

[[noreturn]] void runRogue(const sockaddr_in& address, const std::vector<std::string>& messages, int delayMs,
                           int release, int done, int report) {
  if (delayMs > 0) {
    timespec pause{delayMs / 1000, (delayMs % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);
  }
  int fds[64];
  size_t count = 0;
  for (const std::string& message : messages) {
    if (count == 64) break;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) continue;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      continue;
    }
    if (!message.empty()) {
      ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
      waitForClose(fd, kCloseWaitMs);
    }
    fds[count++] = fd;
  }
  const char finished = 1;
  ::write(done, &finished, 1);
  // Wait for the release, then count the connections the peer has closed.
  char byte;
  while (::read(release, &byte, 1) > 0) {
  }
  int closed = 0;
  for (size_t i = 0; i < count; ++i) {
    pollfd entry{fds[i], POLLIN, 0};
    char buffer[256];
    if (::poll(&entry, 1, 0) <= 0) continue;
    ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++closed;
  }
  ::write(report, &closed, sizeof closed);
  ::_exit(0);
}

}  // namespace

RogueClients::RogueClients(uint16_t port, std::vector<std::string> messages, int delayMs) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int release[2], done[2], report[2];
  if (::pipe(release) != 0) return;
  if (::pipe(done) != 0) {
    ::close(release[0]);
    ::close(release[1]);
    return;
  }
  if (::pipe(report) != 0) {
    for (int fd : {release[0], release[1], done[0], done[1]}) ::close(fd);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(release[1]);
    ::close(done[0]);
    ::close(report[0]);
    runRogue(address, messages, delayMs, release[0], done[1], report[1]);
  }
  ::close(release[0]);
  ::close(done[1]);
  ::close(report[1]);
  release_ = release[1];
  done_ = done[0];
  report_ = report[0];
}

bool RogueClients::finished() {
  if (finished_ || done_ < 0) return finished_;
  pollfd entry{done_, POLLIN, 0};
  char byte;
  if (::poll(&entry, 1, 0) > 0 && ::read(done_, &byte, 1) == 1) finished_ = true;
  return finished_;
}

int RogueClients::closedByPeer() {
  if (pid_ <= 0) return closed_;
  ::close(release_);
  release_ = -1;
  int closed = -1;
  if (::read(report_, &closed, sizeof closed) != sizeof closed) closed = -1;
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  closed_ = closed;
  return closed_;
}

RogueClients::~RogueClients() {
  closedByPeer();
  if (done_ >= 0) ::close(done_);
  if (report_ >= 0) ::close(report_);
}

}  // namespace controller::testing
