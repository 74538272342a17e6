// TcpClient: one TCP client connection with event-driven reads.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Data arrival is reported to the owning window's dataArrived handler, once
// per batch: all bytes readable when the connection signalled data.
class TcpClient {
 public:
  virtual ~TcpClient() = default;
  // Closes any previous connection, opens a new one and connects, blocking
  // (with a bound) until done. True when connected.
  virtual bool clientConnect(std::string_view host, int port) = 0;
  // Sends all bytes, without terminator; false when not connected or on error.
  virtual bool clientSend(std::string_view bytes) = 0;
  // The current batch; valid only inside the dataArrived handler.
  virtual std::string receivedData() = 0;
};

}  // namespace host
