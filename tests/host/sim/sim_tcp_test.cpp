/*
 * Checks the simulated TCP link between a window's client and the peer on the other side. The
 * client connects and sends, and the peer records each connection change and the bytes it gets,
 * with time and connection number. In the other direction, what the peer sends is scheduled on the
 * host's clock and reaches the window through its dataArrived handler, which the fixture collects
 * in batches.
 */
#include "host/sim/sim_tcp.h"

#include <gtest/gtest.h>

#include "host/sim/sim_host.h"

namespace host::sim {
namespace {

using Kind = WireRecord::Kind;

class SimTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowForm form;
    form.name = "W";
    form.tcpClients = {"client"};
    WindowHandlers handlers;
    // The data has to be read here, inside the event, because receivedData is empty again
    // afterwards. The time is stored with it so that delays can be checked.
    handlers.dataArrived = [this](Window& w, std::string_view name) {
      batches.push_back({host.now(), w.tcpClient(name)->receivedData()});
    };
    window = host.loadWindow(form, handlers, false);
    client = window->tcpClient("client");
  }

  SimHost host;
  std::shared_ptr<Window> window;
  TcpClient* client = nullptr;
  std::vector<std::pair<uint64_t, std::string>> batches;
};

TEST_F(SimTcpTest, ConnectionsAreNumberedAndEachConnectClosesThePrevious) {
  host.peer().setListening(false);
  EXPECT_FALSE(client->clientConnect("127.0.0.1", 10052));
  EXPECT_FALSE(client->clientSend("lost"));
  host.peer().setListening(true);
  EXPECT_FALSE(client->clientConnect("127.0.0.1", 10053));  // nobody listens there
  host.runFor(10);
  EXPECT_TRUE(client->clientConnect("127.0.0.1", 10052));
  EXPECT_TRUE(client->clientSend("one"));
  EXPECT_TRUE(client->clientSend(""));  // no bytes go on the wire
  host.runFor(5);
  EXPECT_TRUE(client->clientConnect("127.0.0.1", 10052));
  EXPECT_TRUE(client->clientSend("two"));

  const auto& records = host.peer().records();
  std::vector<std::tuple<uint64_t, int, Kind, std::string>> seen;
  for (const auto& r : records) seen.emplace_back(r.time, r.connection, r.kind, r.bytes);
  // Refused attempts carry connection number 0 and use up no number, so the first open connection
  // is 1. The failed and the empty send leave no record. The second connect closes connection 1
  // before it opens 2, both at 15.
  EXPECT_EQ(seen, (std::vector<std::tuple<uint64_t, int, Kind, std::string>>{
                      {0, 0, Kind::kRefused, ""},
                      {0, 0, Kind::kRefused, ""},
                      {10, 1, Kind::kOpened, ""},
                      {10, 1, Kind::kFromAgent, "one"},
                      {15, 1, Kind::kClosed, ""},
                      {15, 2, Kind::kOpened, ""},
                      {15, 2, Kind::kFromAgent, "two"},
                  }));
}

TEST_F(SimTcpTest, EachPeerSendIsOneBatchOnItsConnection) {
  host.peer().onReceive([](SimTcpPeer& peer, const std::string& bytes, int) {
    if (bytes == "ping") peer.send("pong", 30);
  });
  ASSERT_TRUE(client->clientConnect("127.0.0.1", 10052));
  // The length is given because the text holds a zero byte, where a plain C string would end: 6 +
  // 6 + 1 + 1 = 14 bytes.
  host.peer().send(std::string("A0000$A0000$\0x", 14));
  client->clientSend("ping");
  host.runFor(50);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], (std::pair<uint64_t, std::string>{0, std::string("A0000$A0000$\0x", 14)}));
  EXPECT_EQ(batches[1], (std::pair<uint64_t, std::string>{30, "pong"}));
  EXPECT_EQ(client->receivedData(), "");  // only valid inside the event

  // A batch for a connection that was closed meanwhile is dropped.
  host.peer().send("late", 10);
  ASSERT_TRUE(client->clientConnect("127.0.0.1", 10052));
  host.runFor(20);
  EXPECT_EQ(batches.size(), 2u);

  // Closed by the peer: the client is not told, its sends are lost.
  host.peer().closeConnection();
  EXPECT_FALSE(client->clientSend("after"));
}

TEST_F(SimTcpTest, DestroyingTheWindowClosesItsConnection) {
  ASSERT_TRUE(client->clientConnect("127.0.0.1", 10052));
  host.destroyWindow(*window);
  EXPECT_EQ(host.peer().records().back().kind, Kind::kClosed);
  // 0 means that no connection is open.
  EXPECT_EQ(host.peer().currentConnection(), 0);
}

}  // namespace
}  // namespace host::sim
