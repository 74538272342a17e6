// The pipe's framing and the connection's pending calls, without a browser.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "host/chromium/cdp_connection.h"
#include "host/chromium/message_framer.h"
#include "host/chromium/pipe_transport.h"
#include "tests/support/collected_log.h"

namespace {

using namespace host::chromium;
using base::UniqueFd;
using Clock = std::chrono::steady_clock;

// Two messages with multi-byte characters ("中" is 3 bytes, the emoji 4).
const std::string kFirst = "{\"id\":1,\"result\":{\"t\":\"a\xE4\xB8\xADz\"}}";
const std::string kSecond = "{\"method\":\"X\",\"params\":{\"t\":\"\xF0\x9F\x98\x80\"}}";

TEST(MessageFramer, EveryCutOfTheStreamGivesTheSameMessages) {
  const std::string stream = kFirst + '\0' + kSecond + '\0';
  // Cut the stream into three chunks at every pair of positions: cuts fall
  // inside each multi-byte character, just before and just after each NUL,
  // and chunks holding only a NUL.
  for (size_t a = 0; a <= stream.size(); ++a) {
    for (size_t b = a; b <= stream.size(); ++b) {
      MessageFramer framer;
      std::vector<std::string> got;
      for (const std::string& chunk : {stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)})
        for (std::string& message : framer.feed(chunk)) got.push_back(std::move(message));
      ASSERT_EQ(got.size(), 2u) << "cuts at " << a << ", " << b;
      EXPECT_EQ(got[0], kFirst);
      EXPECT_EQ(got[1], kSecond);
      EXPECT_EQ(framer.pendingBytes(), 0u);
    }
  }
}

TEST(MessageFramer, KeepsAnUnfinishedMessageAndEmptyMessagesAreKept) {
  MessageFramer framer;
  EXPECT_TRUE(framer.feed("{\"id\":").empty());
  EXPECT_EQ(framer.pendingBytes(), 6u);
  auto messages = framer.feed(std::string("2}\0\0", 4));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "{\"id\":2}");
  EXPECT_EQ(messages[1], "");
}

// A pipe pair standing in for the browser: we write its answers in pieces.
struct FakeBrowserPipes {
  int toAgent[2];
  int fromAgent[2];
  FakeBrowserPipes() {
    EXPECT_EQ(::pipe2(toAgent, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromAgent, O_CLOEXEC), 0);
  }
  ~FakeBrowserPipes() {
    for (int fd : {toAgent[1], fromAgent[0]})
      if (fd >= 0) ::close(fd);
  }
  std::shared_ptr<PipeTransport> transport() {
    return std::make_shared<PipeTransport>(UniqueFd(fromAgent[1]), UniqueFd(toAgent[0]), UniqueFd());
  }
  void write(const std::string& bytes) { ASSERT_EQ(::write(toAgent[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
};

TEST(PipeTransport, DeliversMessagesWrittenInPiecesAcrossCharacters) {
  FakeBrowserPipes pipes;
  auto transport = pipes.transport();
  std::mutex mutex;  // guards: got
  std::condition_variable arrived;
  std::vector<std::string> got;
  transport->start(
      [&](std::string message) {
        std::lock_guard<std::mutex> lock(mutex);
        got.push_back(std::move(message));
        arrived.notify_all();
      },
      [] {});
  const std::string stream = kFirst + '\0' + kSecond + '\0';
  // Pieces end inside "中", inside the emoji and right at a NUL.
  size_t cuts[] = {0, 25, kFirst.size(), kFirst.size() + 1, kFirst.size() + 36, stream.size()};
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    pipes.write(stream.substr(cuts[i], cuts[i + 1] - cuts[i]));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], kFirst);
  EXPECT_EQ(got[1], kSecond);
}

// A transport that records what was sent and never answers by itself.
class StubTransport : public Transport {
 public:
  void start(MessageHandler onMessage, ClosedHandler onClosed) override {
    onMessage_ = std::move(onMessage);
    onClosed_ = std::move(onClosed);
  }
  bool send(std::string_view message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.emplace_back(message);
    return !closed_;
  }
  void close() override { closed_ = true; }
  // As the browser's end going away, from another thread.
  void endFromBrowser() {
    closed_ = true;
    onClosed_();
  }
  void deliver(const std::string& message) { onMessage_(message); }
  size_t sentCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_.size();
  }

 private:
  std::mutex mutex_;  // guards: sent_
  std::vector<std::string> sent_;
  std::atomic<bool> closed_{false};
  MessageHandler onMessage_;
  ClosedHandler onClosed_;
};

TEST(Connection, PendingCallsFailAtOnceWhenTheBrowserGoesAway) {
  auto stub = std::make_shared<StubTransport>();
  test_support::CollectedLog log;
  Connection connection(stub, 60000, log);
  connection.start({});
  std::thread browserDies([&] {
    while (stub->sentCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stub->endFromBrowser();
  });
  auto start = Clock::now();
  Reply reply = connection.browserSession()->call("Browser.getVersion");
  browserDies.join();
  EXPECT_EQ(reply.error, host::AutomationError::kBrowserGone);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));  // not the 60 s deadline
  // Later calls fail at once too.
  EXPECT_EQ(connection.browserSession()->call("Browser.getVersion").error, host::AutomationError::kBrowserGone);
}

TEST(Connection, CallsPassTheirDeadlineAndLateAnswersAreDropped) {
  auto stub = std::make_shared<StubTransport>();
  test_support::CollectedLog log;
  Connection connection(stub, 60000, log);
  connection.start({});
  auto start = Clock::now();
  Reply reply = connection.browserSession()->call("Browser.getVersion", host::chromium::json::object(), 100);
  EXPECT_EQ(reply.error, host::AutomationError::kTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  stub->deliver("{\"id\":1,\"result\":{}}");  // too late: nobody waits for it
  // Answers and protocol errors reach the right call.
  std::thread answer([&] {
    while (stub->sentCount() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stub->deliver("{\"id\":2,\"error\":{\"code\":-32000,\"message\":\"Cannot find context with specified id\"}}");
  });
  Reply failed = connection.browserSession()->call("Runtime.evaluate");
  answer.join();
  EXPECT_EQ(failed.error, host::AutomationError::kEmptyObject);
  EXPECT_EQ(failed.message, "Cannot find context with specified id");
}

TEST(Connection, AnUnreadableAnswerFailsItsCallInsteadOfWaiting) {
  auto stub = std::make_shared<StubTransport>();
  test_support::CollectedLog log;
  Connection connection(stub, 60000, log);
  connection.start({});
  std::thread answer([&] {
    while (stub->sentCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stub->deliver("{\"id\":1,\"result\":{\"value\":\"\\ud800\"}}");  // a lone surrogate
  });
  auto start = Clock::now();
  Reply reply = connection.browserSession()->call("Runtime.evaluate");
  answer.join();
  EXPECT_FALSE(reply.ok());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(log.contains("chromium: unreadable protocol message")) << log.lines().size();
}

}  // namespace
