#include "host/qt/qt_tcp_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <QTimer>
#include <cerrno>
#include <chrono>
#include <utility>

namespace host::qt {

QtTcpClient::QtTcpClient(std::function<void()> onBatch, int sendStallTimeoutMs)
    : onBatch_(std::move(onBatch)), sendStallTimeoutMs_(sendStallTimeoutMs) {
  QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { readBatch(); });
}

bool QtTcpClient::clientConnect(std::string_view host, int port) {
  socket_.abort();
  if (port <= 0 || port > 65535 || host.empty()) return false;
  socket_.connectToHost(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())),
                        static_cast<quint16>(port));
  if (socket_.waitForConnected(kConnectTimeoutMs)) return true;
  socket_.abort();
  return false;
}

bool QtTcpClient::clientSend(std::string_view bytes) {
  if (!isConnected()) return false;
  if (sendAll(bytes)) return true;
  // Part of the message may have gone out: the peer would read whatever comes
  // next as the rest of it. Ending the connection tells it the truth, and the
  // link's next connection starts a clean stream.
  socket_.abort();
  return false;
}

bool QtTcpClient::sendAll(std::string_view bytes) {
  // Written straight to the descriptor: Qt's own blocking write would read and
  // report incoming data while it waits, running a handler inside a send.
  const int fd = static_cast<int>(socket_.socketDescriptor());
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd entry{fd, POLLOUT, 0};
      int ready = ::poll(&entry, 1, sendStallTimeoutMs_);
      if (ready > 0 && !(entry.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      if (ready < 0 && errno == EINTR) continue;
    }
    return false;
  }
  return true;
}

void QtTcpClient::close() {
  socket_.abort();
  onBatch_ = nullptr;
}

bool QtTcpClient::isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void QtTcpClient::readBatch() {
  QByteArray bytes = socket_.readAll();
  if (bytes.isEmpty() || !onBatch_) return;
  std::string outer = std::exchange(batch_, std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  std::function<void()> onBatch = onBatch_;  // the handler may close this client
  onBatch();
  batch_ = std::move(outer);
  // Qt does not signal readyRead again while a readyRead handler runs; data
  // that came in during a handler that pumped events is reported next.
  if (onBatch_ && socket_.bytesAvailable() > 0) QTimer::singleShot(0, &socket_, [this] { readBatch(); });
}

}  // namespace host::qt
