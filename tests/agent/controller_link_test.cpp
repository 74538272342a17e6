#include <map>

#include <gtest/gtest.h>

#include "agent/protocol.h"
#include "agent_fixture.h"

namespace agent::testing {
namespace {

using host::sim::WireRecord;
using Kind = WireRecord::Kind;
using Record = std::tuple<uint64_t, int, Kind, std::string>;

std::vector<Record> wire(const host::sim::SimHost& host, uint64_t until) {
  std::vector<Record> result;
  for (const WireRecord& r : host.peer().records())
    if (r.time <= until) result.emplace_back(r.time, r.connection, r.kind, r.bytes);
  return result;
}

class ControllerLinkTest : public AgentFixture {};

TEST_F(ControllerLinkTest, ControllerDownAtStartIsLoggedOnceAndNotRetried) {
  host.peer().setListening(false);
  start();
  host.runFor(20000);
  EXPECT_EQ(mainWindow().text("编辑框_结果"), A("2024年5月17日9时30分1秒\r\n连接失败"));
  EXPECT_EQ(wire(host, UINT64_MAX), (std::vector<Record>{{1002, 0, Kind::kRefused, ""}}));
}

TEST_F(ControllerLinkTest, RegistersOnTheFirstConnectionThenReconnectsAndPolls) {
  host.setProcessId(777);
  start();
  host.runFor(2000);
  EXPECT_EQ(mainWindow().text("编辑框_结果"), A("2024年5月17日9时30分1秒\r\n连接成功"));
  EXPECT_EQ(wire(host, 1802), (std::vector<Record>{
                                  {1002, 1, Kind::kOpened, ""},
                                  {1002, 1, Kind::kFromAgent, "jr777"},
                                  {1202, 1, Kind::kClosed, ""},
                                  {1202, 2, Kind::kOpened, ""},
                                  {1202, 2, Kind::kFromAgent, "A0000$"},
                                  {1402, 2, Kind::kFromAgent, "A0000$"},
                                  {1602, 2, Kind::kFromAgent, "A0000$"},
                                  {1802, 2, Kind::kFromAgent, "A0000$"},
                              }));
}

TEST_F(ControllerLinkTest, FailedReconnectionsAreRetriedSilently) {
  host.at(1100, [&] { host.peer().setListening(false); });
  host.at(1650, [&] { host.peer().setListening(true); });
  start();
  host.runFor(2000);
  // Refused at 1202, 1402, 1602; connected at 1802.
  EXPECT_EQ(wire(host, 1802), (std::vector<Record>{
                                  {1002, 1, Kind::kOpened, ""},
                                  {1002, 1, Kind::kFromAgent, "jr4321"},
                                  {1202, 1, Kind::kClosed, ""},
                                  {1202, 0, Kind::kRefused, ""},
                                  {1402, 0, Kind::kRefused, ""},
                                  {1602, 0, Kind::kRefused, ""},
                                  {1802, 2, Kind::kOpened, ""},
                                  {1802, 2, Kind::kFromAgent, "A0000$"},
                              }));
  EXPECT_EQ(mainWindow().text("编辑框_结果"), A("2024年5月17日9时30分1秒\r\n连接成功"));
}

TEST_F(ControllerLinkTest, FiftySilentPollsThenTheNextTickReconnects) {
  start();
  host.runFor(12000);
  std::vector<uint64_t> expected = {1202};  // the poll that follows the connection
  for (int poll = 1; poll <= 50; ++poll) expected.push_back(1202 + 200 * poll);
  std::vector<uint64_t> onSecond;
  for (const auto& r : host.peer().fromAgent())
    if (r.connection == 2) onSecond.push_back(r.time);
  EXPECT_EQ(onSecond, expected);
  // The 51st tick (11402) sends nothing and schedules the reconnection.
  EXPECT_EQ(wire(host, 11602).back(), (Record{11602, 3, Kind::kFromAgent, "A0000$"}));
  EXPECT_EQ(wire(host, 11601).back(), (Record{11202, 2, Kind::kFromAgent, "A0000$"}));
}

TEST_F(ControllerLinkTest, AnyDataRestartsThePollCount) {
  deliverAt(7451, "hello");
  start();
  host.runFor(18000);
  // Counted again from 7602: the 51st tick is 17602, the reconnection 17802.
  uint64_t thirdOpened = 0;
  for (const auto& r : host.peer().records())
    if (r.kind == Kind::kOpened && r.connection == 3) thirdOpened = r.time;
  EXPECT_EQ(thirdOpened, 17802u);
  EXPECT_NE(mainWindow().text("编辑框_结果").find("hello\r\n"), std::string::npos);
}

TEST_F(ControllerLinkTest, APollRequestIsAnsweredAtOnce) {
  struct Case {
    std::string message;
    bool answered;
  } cases[] = {
      {"A0000", true}, {"A0000$", true}, {"A0000$x", true}, {"A0000$A0000$", true},
      {"A0000A0000", false}, {"a0000$", false}, {"A0000 $", false},
  };
  startPolling();
  // Between the timed polls (1402, 1602, ...), so an answer is told apart.
  uint64_t at = 1501;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    deliverAt(at, c.message);
    host.runFor(static_cast<int>(at + 100 - host.now()));
    const std::vector<uint64_t> polls = fromAgent("A0000$");
    EXPECT_EQ(std::count(polls.begin(), polls.end(), at), c.answered ? 1 : 0);
    at += 200;
  }
}

TEST_F(ControllerLinkTest, StopButtonStopsOnlyReconnectingAndTimedPolls) {
  startPolling();
  host.web().setPage("https://i.taobao.com/my", A("<a>退出</a>"));
  deliverAt(1301, "A0010$https://i.taobao.com/my$");
  host.at(1351, [&] { EXPECT_TRUE(mainWindow().click("按钮5")); });
  deliverAt(2500, "A0000");
  host.runFor(3000);

  EXPECT_EQ(mainWindow().timerPeriod("时钟1"), 0);
  EXPECT_EQ(mainWindow().timerPeriod("时钟2"), 0);
  EXPECT_EQ(fromAgent("A0000$"), (std::vector<uint64_t>{1202, 2500}));  // the immediate poll goes on
  EXPECT_EQ(answers(), (std::vector<TimedText>{{2303, "A0010$1$$"}}));   // so does the task
}

TEST_F(ControllerLinkTest, PollCountStartsAgainOnEveryReconnection) {
  start();
  host.runFor(23000);
  std::vector<uint64_t> opened;
  std::map<int, int> polls;  // connection -> polls sent on it
  for (const WireRecord& r : host.peer().records()) {
    if (r.kind == Kind::kOpened) opened.push_back(r.time);
    if (r.kind == Kind::kFromAgent && r.bytes == "A0000$") ++polls[r.connection];
  }
  // Each reconnection sends one poll and then 50 more before the next one.
  EXPECT_EQ(opened, (std::vector<uint64_t>{1002, 1202, 11602, 22002}));
  EXPECT_EQ(polls[2], 51);
  EXPECT_EQ(polls[3], 51);
}

// The stop button at moments when the reconnection timer is pending: no
// connection and no poll follows, whichever step scheduled it.
struct StopCase {
  std::string name;
  uint64_t clickAt;
  bool refuseFrom1100To1550;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopButtonTest : public AgentFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopButtonTest, StopsAPendingReconnection) {
  const StopCase& c = GetParam();
  if (c.refuseFrom1100To1550) {
    host.at(1100, [&] { host.peer().setListening(false); });
    host.at(1550, [&] { host.peer().setListening(true); });
  }
  host.at(c.clickAt, [&] { EXPECT_TRUE(mainWindow().click("按钮5")); });
  start();
  host.runFor(static_cast<int>(c.clickAt) + 15000);
  EXPECT_EQ(mainWindow().timerPeriod("时钟1"), 0);
  EXPECT_EQ(mainWindow().timerPeriod("时钟2"), 0);
  ASSERT_FALSE(host.peer().records().empty());
  EXPECT_LT(host.peer().records().back().time, c.clickAt);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopButtonTest,
    ::testing::Values(StopCase{"AfterTheRegistration", 1100, false},       // due at 1202
                      StopCase{"WhileARefusedOneIsRetried", 1500, true},   // refused 1202, 1402; due at 1602
                      StopCase{"AtThePollLimit", 11500, false}),           // the 51st tick (11402): due at 11602
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// What a received message does right after its dispatch.
struct DispatchCase {
  std::string name;
  std::string message;
  std::string navigatedTo;  // "" for none
  int loginCheck, pageCheck, nextPage;  // periods of 时钟3, 时钟4, 时钟5
  std::string targetPage;  // also shown in 透明标签2
  std::string taskUrl;
  std::string logTail;  // UTF-8; logged after the message itself
};

class DispatchTest : public AgentFixture, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, StartsWhatTheMessageAsksFor) {
  const DispatchCase& c = GetParam();
  startPolling();
  const size_t loadsBefore = mainBrowser().navigations().size();
  const std::string logBefore = mainWindow().text("编辑框_结果");
  deliver(c.message);
  host.runFor(1);

  const auto& loads = mainBrowser().navigations();
  if (c.navigatedTo.empty()) {
    EXPECT_EQ(loads.size(), loadsBefore);
  } else {
    ASSERT_EQ(loads.size(), loadsBefore + 1);
    EXPECT_EQ(loads.back().url, c.navigatedTo);
  }
  EXPECT_EQ(mainWindow().timerPeriod("时钟3"), c.loginCheck);
  EXPECT_EQ(mainWindow().timerPeriod("时钟4"), c.pageCheck);
  EXPECT_EQ(mainWindow().timerPeriod("时钟5"), c.nextPage);
  EXPECT_EQ(mainWindow().text("透明标签2"), c.targetPage);
  EXPECT_EQ(program->values().targetPage, c.targetPage);
  EXPECT_EQ(program->values().taskUrl, c.taskUrl);
  EXPECT_EQ(mainWindow().text("编辑框_结果"), logBefore + receivedText(c.message) + "\r\n" + A(c.logTail));
  EXPECT_TRUE(answers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DispatchTest,
    ::testing::Values(
        DispatchCase{"LoginState", "A0010$https://i.taobao.com/my$", "https://i.taobao.com/my", 1000, 0, 0, "", "", ""},
        DispatchCase{"LoginStateWithPrefix", "A0000|A0010$http://x/$", "http://x/", 1000, 0, 0, "", "", ""},
        DispatchCase{"FirstPage", "A0020$https://s.taobao.com/p1$1$", "https://s.taobao.com/p1", 0, 1000, 0, "1",
                     "https://s.taobao.com/p1", ""},
        DispatchCase{"FirstPageWithPrefix", "A0000|A0020$http://x/$1$", "http://x/", 0, 1000, 0, "1", "http://x/", ""},
        DispatchCase{"LaterPageClicksWithoutNavigating", "A0020$http://x/p3$3$", "", 0, 0, 1000, "3", "http://x/p3",
                     ""},
        DispatchCase{"TenIsAfterOne", "A0020$http://x/p10$10$", "", 0, 0, 1000, "10", "http://x/p10", ""},
        DispatchCase{"PageZeroOnlyUpdatesTheValues", "A0020$http://x/p0$0$", "", 0, 0, 0, "0", "http://x/p0", ""},
        DispatchCase{"PageZeroTwoIsBelowOne", "A0020$http://x/p2$02$", "", 0, 0, 0, "02", "http://x/p2", ""},
        DispatchCase{"CaseCounts", "a0010$http://x/$", "", 0, 0, 0, "", "", ""},
        DispatchCase{"LoginStateWithoutAddress", "A0010", "", 0, 0, 0, "", "", "任务缺少字段，未执行\r\n"},
        DispatchCase{"SearchPageWithoutPage", "A0020$http://x/$", "", 0, 0, 0, "", "", "任务缺少字段，未执行\r\n"},
        DispatchCase{"LocalFileRefused", "A0010$file:///etc/passwd$", "", 0, 0, 0, "", "",
                     "任务网址不是http或https，未打开\r\n"},
        DispatchCase{"ScriptAddressRefused", "A0020$javascript:alert(1)$1$", "", 0, 0, 0, "", "",
                     "任务网址不是http或https，未打开\r\n"},
        DispatchCase{"EmptyHostRefused", "A0020$http://$1$", "", 0, 0, 0, "", "",
                     "任务网址的主机或端口无效，未打开\r\n"},
        DispatchCase{"BadPortRefused", "A0010$http://a:99999/$", "", 0, 0, 0, "", "",
                     "任务网址的主机或端口无效，未打开\r\n"},
        DispatchCase{"EmptyMessage", "", "", 0, 0, 0, "", "", ""},
        DispatchCase{"ZeroByteFirst", std::string("\0A0000$", 7), "", 0, 0, 0, "", "", ""}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace agent::testing
