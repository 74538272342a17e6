// QtTcpClient: a window's TCP client on a QTcpSocket.
#pragma once

#include <QTcpSocket>
#include <functional>
#include <string>
#include <string_view>

#include "host/tcp_client.h"

namespace host::qt {

// Reads are event driven: each readyRead is one batch, everything readable
// then, handed to `onBatch` on the GUI thread. Sends block like a socket send
// does and dispatch no events meanwhile. A message goes out whole or the
// connection ends: a send that fails or makes no progress for
// `sendStallTimeoutMs` closes it, so the peer sees the end of the stream and
// never reads the next message inside a truncated one. GUI thread only.
class QtTcpClient final : public host::TcpClient {
 public:
  // The longest a connect or a stalled send may block.
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kSendStallTimeoutMs = 10000;

  explicit QtTcpClient(std::function<void()> onBatch, int sendStallTimeoutMs = kSendStallTimeoutMs);
  QtTcpClient(const QtTcpClient&) = delete;
  QtTcpClient& operator=(const QtTcpClient&) = delete;

  bool clientConnect(std::string_view host, int port) override;
  bool clientSend(std::string_view bytes) override;
  std::string receivedData() override { return batch_; }

  // Drops the connection; no batch is reported afterwards.
  void close();
  bool isConnected() const;

 private:
  void readBatch();
  bool sendAll(std::string_view bytes);

  QTcpSocket socket_;
  std::function<void()> onBatch_;
  int sendStallTimeoutMs_;
  std::string batch_;
};

}  // namespace host::qt
