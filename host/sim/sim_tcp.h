// SimTcpPeer and SimTcpClient: the controller's side of the simulated TCP link
// and the agent's client, recording every byte with its virtual time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/sim/virtual_time_queue.h"
#include "host/tcp_client.h"

namespace host::sim {

// One thing that happened on the link. Connections are numbered from 1 in the
// order they were opened.
struct WireRecord {
  enum class Kind {
    kOpened,    // a connection was accepted
    kRefused,   // a connect found no listener (connection 0)
    kClosed,    // the client closed a connection, or the peer did
    kFromAgent, // bytes the agent sent
    kToAgent,   // a batch the peer delivered
  };
  uint64_t time = 0;
  int connection = 0;
  Kind kind = Kind::kOpened;
  std::string bytes;
};

class SimTcpClient;

// The listening side (the controller). Accepts one client connection at a
// time at its address. Lives in the simulated host; single thread.
class SimTcpPeer {
 public:
  // Called for every batch the agent sends, with its connection number.
  using Responder = std::function<void(SimTcpPeer& peer, const std::string& bytes, int connection)>;

  explicit SimTcpPeer(VirtualTimeQueue& queue) : queue_(queue) {}
  SimTcpPeer(const SimTcpPeer&) = delete;
  SimTcpPeer& operator=(const SimTcpPeer&) = delete;

  void setListening(bool listening) { listening_ = listening; }
  void onReceive(Responder responder) { responder_ = std::move(responder); }

  // Delivers one batch to the agent on the current connection `delayMs` from
  // now; dropped when that connection is closed by then.
  void send(std::string bytes, int delayMs = 0);
  // Closes the current connection from this side; the agent is not told.
  void closeConnection();

  int currentConnection() const { return connection_; }
  const std::vector<WireRecord>& records() const { return records_; }
  // The batches the agent sent, in order.
  std::vector<WireRecord> fromAgent() const;

  // Used by SimTcpClient.
  int accept(SimTcpClient& client, std::string_view host, int port);
  void clientClosed(SimTcpClient& client);
  void received(const std::string& bytes);

 private:
  VirtualTimeQueue& queue_;
  const std::string host_ = "127.0.0.1";  // where the agent connects
  const int port_ = 10052;
  bool listening_ = true;
  SimTcpClient* client_ = nullptr;
  int connection_ = 0;
  int lastConnection_ = 0;
  Responder responder_;
  std::vector<WireRecord> records_;
};

// The agent's client. Connecting is immediate on virtual time. A delivered
// batch is handed to `onData`, inside which receivedData() returns it.
class SimTcpClient : public TcpClient {
 public:
  SimTcpClient(SimTcpPeer& peer, std::function<void()> onData, std::function<bool()> usable);
  ~SimTcpClient() override;
  SimTcpClient(const SimTcpClient&) = delete;
  SimTcpClient& operator=(const SimTcpClient&) = delete;

  bool clientConnect(std::string_view host, int port) override;
  bool clientSend(std::string_view bytes) override;
  std::string receivedData() override { return batch_; }

  // Closes the connection (the window went away).
  void close();
  bool connected() const { return connection_ != 0; }
  int connection() const { return connection_; }

  // Used by SimTcpPeer.
  void deliver(int connection, const std::string& bytes);
  void closedByPeer() { connection_ = 0; }

 private:
  SimTcpPeer& peer_;
  std::function<void()> onData_;
  std::function<bool()> usable_;
  int connection_ = 0;
  std::string batch_;
};

}  // namespace host::sim
