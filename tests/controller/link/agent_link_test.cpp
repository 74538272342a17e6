// AgentLink against a fake agent over real TCP: which connection it talks
// to, how it spaces its writes and how it keeps a quiet agent connected.
#include "controller/link/agent_link.h"

#include <gtest/gtest.h>

#include "fake_agent.h"

namespace controller {
namespace {

using testing::FakeAction;
using testing::FakeAgent;

LinkOptions fastOptions() {
  LinkOptions options;
  options.port = 0;
  options.minGap = std::chrono::milliseconds(300);
  return options;
}

// Runs the link for `duration`, collecting its events.
std::vector<LinkEvent> runFor(AgentLink& link, std::chrono::milliseconds duration) {
  std::vector<LinkEvent> events;
  const Clock::time_point end = Clock::now() + duration;
  for (;;) {
    LinkEvent event = link.next(end);
    if (event.kind == LinkEventKind::kTimeout) return events;
    events.push_back(std::move(event));
  }
}

bool waitReady(AgentLink& link) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (!link.ready() && Clock::now() < end) link.next(end);
  return link.ready();
}

TEST(AgentLink, RegistersOnTheFirstConnectionAndSendsOnTheSecond) {
  AgentLink link(fastOptions());
  ASSERT_TRUE(link.listen().ok());
  FakeAgent agent(link.port(), [](const std::vector<std::string>&) { return std::vector<FakeAction>{}; });
  agent.start();
  std::vector<LinkEvent> events;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  while (!link.ready() && Clock::now() < end) events.push_back(link.next(end));
  ASSERT_TRUE(link.ready());
  link.send("A0010$http://x/$");
  for (LinkEvent& event : runFor(link, std::chrono::milliseconds(600))) events.push_back(std::move(event));
  agent.stop();

  int registeredOn = 0, firstPollOn = 0, sentOn = 0;
  for (const LinkEvent& event : events) {
    if (event.kind == LinkEventKind::kMessage && event.message.kind == AgentMessageKind::kRegistration) {
      EXPECT_EQ(event.message.text, std::to_string(::getpid()));
      registeredOn = event.connection;
    }
    if (event.kind == LinkEventKind::kMessage && event.message.kind == AgentMessageKind::kPoll && !firstPollOn)
      firstPollOn = event.connection;
    if (event.kind == LinkEventKind::kSent) sentOn = event.connection;
    // The poll on connection 2 may come before the registration ends (it has
    // no terminator): that is still the registered agent, not a stranger.
    EXPECT_NE(event.kind, LinkEventKind::kNotice) << event.text;
    EXPECT_NE(event.kind, LinkEventKind::kRefused) << event.text;
  }
  EXPECT_EQ(link.agentProcess(), ::getpid());
  EXPECT_EQ(registeredOn, 1);
  EXPECT_EQ(firstPollOn, 2);
  EXPECT_EQ(sentOn, 2);
  EXPECT_EQ(agent.batches(), std::vector<std::string>{"A0010$http://x/$"});
}

TEST(AgentLink, WritesEachQueuedMessageAloneWithTheGapBetween) {
  AgentLink link(fastOptions());
  ASSERT_TRUE(link.listen().ok());
  FakeAgent agent(link.port(), [](const std::vector<std::string>&) { return std::vector<FakeAction>{}; });
  agent.start();
  ASSERT_TRUE(waitReady(link));
  link.send("A0020$u$1$");
  link.send("A0020$u$2$");
  link.send("A0020$u$3$");
  std::vector<Clock::time_point> sentAt;
  std::string sentBytes;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
  while (sentAt.size() < 3 && Clock::now() < end) {
    LinkEvent event = link.next(end);
    if (event.kind != LinkEventKind::kSent) continue;
    sentAt.push_back(event.at);
    sentBytes += event.sent;
  }
  runFor(link, std::chrono::milliseconds(200));
  agent.stop();

  ASSERT_EQ(sentAt.size(), 3u);
  for (size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], std::chrono::milliseconds(300));
  std::string received;
  for (const std::string& batch : agent.batches()) received += batch;
  EXPECT_EQ(received, sentBytes);
  EXPECT_EQ(sentBytes, "A0020$u$1$A0020$u$2$A0020$u$3$");
}

// The agent answers every "A0000" with a poll at once: answering polls would
// start a ping-pong, staying silent makes it reconnect after its poll limit.
TEST(AgentLink, KeepsAQuietAgentConnectedWithoutAPingPong) {
  LinkOptions options = fastOptions();
  options.keepAliveAfter = std::chrono::milliseconds(300);
  AgentLink link(options);
  ASSERT_TRUE(link.listen().ok());
  // Five silent polls (one second) are enough for this agent to reconnect.
  FakeAgent agent(link.port(), [](const std::vector<std::string>&) { return std::vector<FakeAction>{}; }, 5);
  agent.start();
  ASSERT_TRUE(waitReady(link));
  const int pollsBefore = agent.pollsSent();
  std::vector<LinkEvent> events = runFor(link, std::chrono::milliseconds(2400));
  agent.stop();

  int keepAlives = 0, polls = 0;
  for (const LinkEvent& event : events) {
    keepAlives += event.kind == LinkEventKind::kSent && event.keepAlive;
    polls += event.kind == LinkEventKind::kMessage && event.message.kind == AgentMessageKind::kPoll;
  }
  EXPECT_GE(keepAlives, 4);
  EXPECT_LE(keepAlives, 9);
  // Twelve timed polls in 2.4 s plus one per keep-alive; a ping-pong would
  // give thousands.
  EXPECT_LE(agent.pollsSent() - pollsBefore, 30);
  EXPECT_GE(polls, 10);
  EXPECT_EQ(agent.connectionsMade(), 2) << "the agent reconnected: it was left silent too long";
}

TEST(AgentLink, ReportsAnAgentThatClosedAndDidNotComeBack) {
  LinkOptions options = fastOptions();
  options.goneAfter = std::chrono::milliseconds(300);
  AgentLink link(options);
  ASSERT_TRUE(link.listen().ok());
  FakeAgent agent(link.port(), [](const std::vector<std::string>&) {
    FakeAction exit;
    exit.kind = FakeAction::kExit;
    return std::vector<FakeAction>{exit};
  });
  agent.start();
  ASSERT_TRUE(waitReady(link));
  link.send("A0020$u$2$");
  std::vector<LinkEvent> events = runFor(link, std::chrono::milliseconds(1500));
  agent.stop();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, LinkEventKind::kAgentGone);
}

TEST(AgentLink, ListeningOnAPortInUseFailsWithAReason) {
  AgentLink first(fastOptions());
  ASSERT_TRUE(first.listen().ok());
  LinkOptions options;
  options.port = first.port();
  AgentLink second(options);
  const Status refused = second.listen();
  EXPECT_EQ(refused.kind(), StatusKind::kFailure);
  EXPECT_EQ(refused.message(), "cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": Address already in use");
}

}  // namespace
}  // namespace controller
