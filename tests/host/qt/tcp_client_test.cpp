// The TCP client against a real local server: batches, sends, connects.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/qt/qt_host.h"
#include "host/qt/qt_tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with a free port. A receive buffer given
// in bytes is what accepted connections get (a small one fills soon when the
// test stops reading).
class Listener {
 public:
  explicit Listener(int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The size is set before listen() because accepted sockets take it over from the listening
    // one.
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    // The address was bound with port 0, which lets the system pick a free one; getsockname then
    // tells which it was.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Closes just the listening socket. Connections handed out by accept() belong to the test, which
  // closes them itself.
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // Blocks until a client connects, so the tests call it on a second thread while the main thread
  // connects.
  int accept() { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that refuses connections: bound once, then closed.
int closedPort() {
  Listener listener;
  // The number is read before the listener is destroyed at the end of this function, so by the
  // time the caller has it, nothing listens there.
  return listener.port();
}

// Does a single blocking recv, so it may return less than the peer sent, at most 4096 bytes. An
// empty string means the end of the stream or an error.
std::string readSome(int fd) {
  char buffer[4096];
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Reads until the peer ends the stream or nothing comes for `quietMs`.
struct Drained {
  size_t bytes = 0;
  std::string tail;  // the last bytes read
  bool ended = false;
};
Drained drain(int fd, int quietMs) {
  Drained result;
  char buffer[65536];
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    // Zero means that the quiet time passed and a negative value that poll failed; either way
    // `ended` stays false.
    if (::poll(&entry, 1, quietMs) <= 0) return result;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // An error counts as the end too, so a connection that was reset is reported like one closed
    // in order.
    if (n <= 0) {
      result.ended = true;
      return result;
    }
    result.bytes += static_cast<size_t>(n);
    result.tail = (result.tail + std::string(buffer, static_cast<size_t>(n)));
    if (result.tail.size() > 64) result.tail = result.tail.substr(result.tail.size() - 64);
  }
}

host::WindowForm clientForm() {
  host::WindowForm form;
  form.name = "Client";
  form.width = 100;
  form.height = 100;
  form.tcpClients = {"客户1"};
  return form;
}

class TcpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    host::WindowHandlers handlers;
    handlers.dataArrived = [this](host::Window& window, std::string_view name) {
      // Each event adds one entry, so `batches_` keeps how the bytes were grouped as well as the
      // bytes themselves.
      batches_.push_back(window.tcpClient(name)->receivedData());
    };
    window_ = host_.loadWindow(clientForm(), std::move(handlers), false);
    client_ = window_->tcpClient("客户1");
  }
  bool pumpUntil(size_t batches) {
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (batches_.size() < batches && Clock::now() < end) host_.processPendingEvents();
    return batches_.size() >= batches;
  }

  host::qt::QtHost host_;
  std::shared_ptr<host::Window> window_;
  // Belongs to the window, so it must not be used once the window is destroyed.
  host::TcpClient* client_ = nullptr;
  std::vector<std::string> batches_;
};

TEST_F(TcpClientTest, TwoSendsWithAPauseArriveAsTwoBatchesWithEveryByte) {
  Listener listener;
  int server = -1;
  std::thread accepter([&] { server = listener.accept(); });
  ASSERT_TRUE(client_->clientConnect("127.0.0.1", listener.port()));
  // The join makes sure that `server` has been written before the main thread reads it.
  accepter.join();
  ASSERT_GE(server, 0);

  // The length is given because the string would otherwise end at the zero byte: 5 characters, the
  // zero and 4 more make 10.
  const std::string second("A0000\0tail", 10);  // the zero byte and what follows stay in the batch
  ASSERT_EQ(::send(server, "A0010$http://x/$", 16, 0), 16);
  ASSERT_TRUE(pumpUntil(1));
  // The first batch is already in, and the pause keeps the second send clearly apart from it in
  // time.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::send(server, second.data(), second.size(), 0), static_cast<ssize_t>(second.size()));
  ASSERT_TRUE(pumpUntil(2));
  EXPECT_EQ(batches_, (std::vector<std::string>{"A0010$http://x/$", second}));
  EXPECT_EQ(client_->receivedData(), "");  // only valid inside the event

  ASSERT_TRUE(client_->clientSend("jr4321"));
  EXPECT_EQ(readSome(server), "jr4321");
  ::close(server);
}

TEST_F(TcpClientTest, LargeSendArrivesWhole) {
  Listener listener;
  int server = -1;
  std::thread accepter([&] { server = listener.accept(); });
  ASSERT_TRUE(client_->clientConnect("127.0.0.1", listener.port()));
  accepter.join();
  const std::string big(8 * 1024 * 1024, 'h');
  std::string received;
  // The reader has to run beside the send: 8 MiB is more than one would expect the socket buffers
  // to take, so the send needs a peer that keeps reading.
  std::thread reader([&] {
    while (received.size() < big.size()) {
      std::string part = readSome(server);
      // An empty part means that the stream ended or failed; without the break, a connection cut
      // short would keep this loop running.
      if (part.empty()) break;
      received += part;
    }
  });
  EXPECT_TRUE(client_->clientSend(big));
  reader.join();
  EXPECT_EQ(received.size(), big.size());
  ::close(server);
}

// A peer that stops reading in the middle of a message gets the end of the
// stream after the stall, never the next message inside the truncated one.
TEST(QtTcpClient, StalledSendEndsTheConnection) {
  Listener listener(16 * 1024);
  int server = -1;
  std::thread accepter([&] { server = listener.accept(); });
  // The client is built directly here so that the stall time can be set to 300 ms. It expects no
  // incoming data, hence the empty callback.
  host::qt::QtTcpClient client([] {}, /*sendStallTimeoutMs=*/300);
  ASSERT_TRUE(client.clientConnect("127.0.0.1", listener.port()));
  accepter.join();
  ASSERT_GE(server, 0);

  const std::string page(32 * 1024 * 1024, 'h');  // far more than the socket buffers hold
  // The send reports failure although part of the page has already left, and the byte counts below
  // confirm that.
  EXPECT_FALSE(client.clientSend(page));
  EXPECT_FALSE(client.isConnected());
  // The truncated page leaves the stream in mid-message, so even a short message that would fit
  // has to be refused.
  EXPECT_FALSE(client.clientSend("A0000$"));

  // The server reads for the first time here, after the client has given up. It finds what was
  // already under way and then the end of the stream.
  const Drained drained = drain(server, 3000);
  EXPECT_TRUE(drained.ended);
  EXPECT_GT(drained.bytes, 0u);
  EXPECT_LT(drained.bytes, page.size());
  // The page is nothing but 'h', so an 'A' among the last 64 bytes could only come from the
  // refused message.
  EXPECT_EQ(drained.tail.find('A'), std::string::npos) << drained.tail;
  ::close(server);
}

TEST_F(TcpClientTest, ConnectingAgainClosesThePreviousConnection) {
  Listener listener;
  int first = -1, second = -1;
  std::thread accepter([&] { first = listener.accept(); });
  ASSERT_TRUE(client_->clientConnect("127.0.0.1", listener.port()));
  accepter.join();
  std::thread accepter2([&] { second = listener.accept(); });
  ASSERT_TRUE(client_->clientConnect("127.0.0.1", listener.port()));
  accepter2.join();
  // The read blocks until the first connection ends, so an empty result shows that connecting
  // again closed it.
  EXPECT_EQ(readSome(first), "");  // end of stream
  ASSERT_TRUE(client_->clientSend("A0000$"));
  EXPECT_EQ(readSome(second), "A0000$");
  ::close(first);
  ::close(second);
}

TEST_F(TcpClientTest, ConnectToAClosedPortFailsWithoutHanging) {
  const int port = closedPort();
  const auto start = Clock::now();
  EXPECT_FALSE(client_->clientConnect("127.0.0.1", port));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(host::qt::QtTcpClient::kConnectTimeoutMs + 2000));
  EXPECT_FALSE(client_->clientSend("A0000$"));  // nothing when not connected
  EXPECT_FALSE(client_->clientConnect("127.0.0.1", 0));
  // Both numbers lie outside the valid range of 1 to 65535. Cut to 16 bits, 70000 would become
  // 70000 - 65536 = 4464, a port that might answer, so it must be refused and not shortened.
  EXPECT_FALSE(client_->clientConnect("127.0.0.1", 70000));
}

TEST_F(TcpClientTest, DestroyingTheWindowClosesTheConnection) {
  // A second window stays loaded, so destroying the first one does not leave the host without
  // windows.
  auto keeper = host_.loadWindow(clientForm(), {}, false);
  Listener listener;
  int server = -1;
  std::thread accepter([&] { server = listener.accept(); });
  ASSERT_TRUE(client_->clientConnect("127.0.0.1", listener.port()));
  accepter.join();
  host_.destroyWindow(*window_);
  EXPECT_EQ(readSome(server), "");
  // The lookup gives null after the destruction; `client_` still holds the old address and is not
  // touched again.
  EXPECT_EQ(window_->tcpClient("客户1"), nullptr);
  ::close(server);
}

}  // namespace
