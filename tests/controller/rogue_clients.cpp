#include "rogue_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace controller::testing {
namespace {

// Only async-signal-safe calls from here on: the test process has threads.
[[noreturn]] void runRogue(const sockaddr_in& address, const std::vector<std::string>& messages, int delayMs,
                           int release, int report) {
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
    if (!message.empty()) ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    fds[count++] = fd;
    timespec gap{0, 20 * 1000000L};
    ::nanosleep(&gap, nullptr);
  }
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
  int release[2], report[2];
  if (::pipe(release) != 0) return;
  if (::pipe(report) != 0) {
    ::close(release[0]);
    ::close(release[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(release[1]);
    ::close(report[0]);
    runRogue(address, messages, delayMs, release[0], report[1]);
  }
  ::close(release[0]);
  ::close(report[1]);
  release_ = release[1];
  report_ = report[0];
}

int RogueClients::closedByPeer() {
  // The order matters: closing release_ lets the child go on, the read waits for its count, and
  // waitpid then reaps it.
  if (pid_ <= 0) return closed_;
  ::close(release_);
  release_ = -1;
  int closed = -1;
  // A short read means the child died before reporting, and gives -1.
  if (::read(report_, &closed, sizeof closed) != sizeof closed) closed = -1;
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  closed_ = closed;
  return closed_;
}

RogueClients::~RogueClients() {
  closedByPeer();
  if (report_ >= 0) ::close(report_);
}

}  // namespace controller::testing
