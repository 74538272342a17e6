/*
 * Links one client and the peer by plain pointers and a connection number that both sides hold.
 * What the client sends reaches the responder at once, while the peer's batches go through the
 * event queue and then deliver to the client's handler. Each accepted connection gets a new
 * number, so a late batch can be told from one meant for the current connection.
 */
#include "host/sim/sim_tcp.h"

#include <utility>

namespace host::sim {

void SimTcpPeer::send(std::string bytes, int delayMs) {
  // The number is taken now and compared at delivery: a batch sent on connection 1 is dropped if
  // the client has since reconnected as 2.
  const int connection = connection_;
  queue_.scheduleAfter(static_cast<uint64_t>(delayMs < 0 ? 0 : delayMs), [this, connection, bytes] {
    if (!client_ || connection_ != connection || connection == 0) return;
    records_.push_back({queue_.now(), connection, WireRecord::Kind::kToAgent, bytes});
    client_->deliver(connection, bytes);
  });
}

void SimTcpPeer::closeConnection() {
  if (!client_) return;
  records_.push_back({queue_.now(), connection_, WireRecord::Kind::kClosed, {}});
  SimTcpClient* client = client_;
  client_ = nullptr;
  connection_ = 0;
  // This only zeroes the client's number; its data handler is not called, and a later clientSend
  // returns false.
  client->closedByPeer();
}

std::vector<WireRecord> SimTcpPeer::fromAgent() const {
  std::vector<WireRecord> result;
  for (const WireRecord& record : records_)
    if (record.kind == WireRecord::Kind::kFromAgent) result.push_back(record);
  return result;
}

int SimTcpPeer::accept(SimTcpClient& client, std::string_view host, int port) {
  if (!listening_ || host != host_ || port != port_) {
    records_.push_back({queue_.now(), 0, WireRecord::Kind::kRefused, {}});
    return 0;
  }
  if (client_ && client_ != &client) {
    records_.push_back({queue_.now(), connection_, WireRecord::Kind::kClosed, {}});
    client_->closedByPeer();
  }
  client_ = &client;
  connection_ = ++lastConnection_;
  records_.push_back({queue_.now(), connection_, WireRecord::Kind::kOpened, {}});
  return connection_;
}

void SimTcpPeer::clientClosed(SimTcpClient& client) {
  if (client_ != &client) return;
  records_.push_back({queue_.now(), connection_, WireRecord::Kind::kClosed, {}});
  client_ = nullptr;
  connection_ = 0;
}

void SimTcpPeer::received(const std::string& bytes) {
  const int connection = connection_;
  records_.push_back({queue_.now(), connection, WireRecord::Kind::kFromAgent, bytes});
  if (responder_) responder_(*this, bytes, connection);
}

SimTcpClient::SimTcpClient(SimTcpPeer& peer, std::function<void()> onData, std::function<bool()> usable)
    : peer_(peer), onData_(std::move(onData)), usable_(std::move(usable)) {}

// Closing makes the peer forget its pointer to this client, so batches still queued for it are
// dropped.
SimTcpClient::~SimTcpClient() { close(); }

bool SimTcpClient::clientConnect(std::string_view host, int port) {
  if (!usable_()) return false;
  // The old connection goes first, so it is lost even when the new one is refused.
  close();
  connection_ = peer_.accept(*this, host, port);
  return connection_ != 0;
}

bool SimTcpClient::clientSend(std::string_view bytes) {
  if (!usable_() || connection_ == 0) return false;
  if (bytes.empty()) return true;
  peer_.received(std::string(bytes));
  return true;
}

void SimTcpClient::close() {
  if (connection_ == 0) return;
  connection_ = 0;
  peer_.clientClosed(*this);
}

void SimTcpClient::deliver(int connection, const std::string& bytes) {
  if (connection != connection_ || !usable_()) return;
  // A nested batch (delivered inside a wait of the handler) must not leave
  // the outer handler with the inner batch.
  std::string outer = std::exchange(batch_, bytes);
  onData_();
  // After the outermost handler this restores the empty batch, so receivedData() gives data only
  // while onData_ runs.
  batch_ = std::move(outer);
}

}  // namespace host::sim
