/*
 * Listens on the IPv4 loopback address and hands out connections as non-blocking descriptors.
 * open() must succeed before accept() can yield a connection; both work on fd_, which is left
 * empty when open() fails.
 */
#include "base/net/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace base {

bool TcpListener::open(uint16_t port, std::string* error) {
  fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_.valid()) {
    if (error) *error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_.get(), 64) != 0) {
    if (error) {
      *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    }
    // Reset only after the message is built, since closing the socket may change errno.
    fd_.reset();
    return false;
  }
  // Port 0 lets the system pick a free port, so the real one is read back.
  socklen_t length = sizeof address;
  ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

UniqueFd TcpListener::accept() {
  if (!fd_.valid()) return UniqueFd();
  for (;;) {
    int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      // Small writes go out at once instead of waiting to be merged.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return UniqueFd(fd);
    }
    // A signal only interrupted the call, so it is repeated; an empty queue ends below.
    if (errno == EINTR) continue;
    // ECONNABORTED and friends: the peer gave up before we took it.
    return UniqueFd();
  }
}

}  // namespace base
