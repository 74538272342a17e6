// TcpListener: a listening TCP socket on 127.0.0.1 only.
#pragma once

#include <cstdint>
#include <string>

#include "base/unique_fd.h"

namespace base {

class TcpListener {
 public:
  // Binds 127.0.0.1:port (0 picks a free port) and listens. On failure the
  // listener is invalid and `error` holds a readable reason.
  bool open(uint16_t port, std::string* error);

  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // The bound port (the chosen one when opened with 0).
  uint16_t port() const { return port_; }

  // Accepts one pending connection as a non-blocking socket; an invalid fd
  // when none is pending.
  UniqueFd accept();

 private:
  UniqueFd fd_;
  uint16_t port_ = 0;
};

}  // namespace base
