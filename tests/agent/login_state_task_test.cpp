#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace agent::testing {
namespace {

class LoginStateTaskTest : public AgentFixture {};

TEST_F(LoginStateTaskTest, AnswersFromTheTextsOfThePage) {
  struct Case {
    std::string name, html;
    std::string answer;  // "" for no answer
  } cases[] = {
      {"nickname in its GBK bytes", A("<a>退出</a><img alt=\"小明的头像\" src=\"a.jpg\">"), A("A0010$1$小明$")},
      {"both texts count as logged in", A("亲，请登录 <a>退出</a><img alt=\"bob的头像\">"), "A0010$1$bob$"},
      {"logged in without avatar", A("<a>退出</a>"), "A0010$1$$"},
      {"login prompt", A("<a>亲，请登录</a>"), "A0010$0"},
      {"neither text", "<p>503</p>", ""},
  };
  startPolling();
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = "https://i.taobao.com/case" + std::to_string(index++);
    host.web().setPage(url, c.html);
    const size_t before = answers().size();
    const uint64_t dispatched = host.now();
    deliver("A0010$" + url + "$");
    host.runFor(3000);
    // Navigated at once, checked 1000 ms later, complete on the two readings.
    std::vector<TimedText> expected;
    if (!c.answer.empty()) expected.push_back({dispatched + 1002, c.answer});
    const std::vector<TimedText> all = answers();
    EXPECT_EQ(std::vector<TimedText>(all.begin() + static_cast<long>(before), all.end()), expected);
  }
  EXPECT_FALSE(program->values().mainDocument.isEmpty());
}

TEST_F(LoginStateTaskTest, WaitEndsAtTheSecondCompleteReading) {
  startPolling();
  const uint64_t d = host.now();
  // 4 from d+100, 3 from d+1001, 4 again from d+1200: the check at d+1000
  // reads 4, then 3 while pumping, and finishes on the 4 read at d+1200.
  host.web().setPage("https://i.taobao.com/slow", A("<a>退出</a>"), {{100, 4}, {1001, 3}, {1200, 4}});
  deliver("A0010$https://i.taobao.com/slow$");
  host.runFor(3000);
  EXPECT_EQ(answers(), (std::vector<TimedText>{{d + 1201, "A0010$1$$"}}));
}

TEST_F(LoginStateTaskTest, WaitSleepsUntilTheNextEventInsteadOfReadingEveryMillisecond) {
  startPolling();
  const uint64_t d = host.now();
  host.web().setPage("https://i.taobao.com/long", A("<a>退出</a>"), {{100, 1}, {3000, 4}});
  deliver("A0010$https://i.taobao.com/long$");
  host.runFor(900);  // the check begins at d + 1000
  const int readsBefore = mainBrowser().readyStateReads();
  host.runFor(3100);
  // Answered as soon as the page completed ...
  EXPECT_EQ(answers(), (std::vector<TimedText>{{d + 3002, "A0010$1$$"}}));
  // ... after reading the ready state once per event of the two seconds'
  // wait (the polls every 200 ms, the page's step), not once per millisecond.
  EXPECT_LT(mainBrowser().readyStateReads() - readsBefore, 30);
}

TEST_F(LoginStateTaskTest, PageThatNeverCompletesGetsNoAnswer) {
  startPolling();
  host.web().setPage("https://i.taobao.com/stuck", A("<a>退出</a>"), {{100, 3}});
  deliver("A0010$https://i.taobao.com/stuck$");
  host.runFor(70000);
  EXPECT_TRUE(answers().empty());
  EXPECT_EQ(mainWindow().timerPeriod("时钟3"), 0);
  // Events went on during the wait.
  EXPECT_GT(fromAgent("A0000$").size(), 50u);
}

TEST_F(LoginStateTaskTest, ASecondTaskInsideTheWaitGetsItsOwnAnswer) {
  startPolling();
  const uint64_t d = host.now();
  host.web().setPage("https://i.taobao.com/a", A("<a>退出</a>"), {{2000, 4}});
  host.web().setPage("https://i.taobao.com/b", A("亲，请登录"), {{100, 4}});
  deliver("A0010$https://i.taobao.com/a$");
  // The first check (d+1000) is still waiting when this task, dispatched
  // inside that wait, opens page b and restarts the check timer.
  deliverAt(d + 1500, "A0010$https://i.taobao.com/b$");
  host.runFor(5000);
  // The waiting check reads page b complete at d+1600 and d+1601 and answers
  // from it; the second task's own check (d+2500) answers for itself.
  EXPECT_EQ(answers(), (std::vector<TimedText>{{d + 1602, "A0010$0"}, {d + 2502, "A0010$0"}}));
}

TEST_F(LoginStateTaskTest, APageThatIsNoPageGetsNoAnswerAndIsLogged) {
  startPolling();
  host.web().setPage("https://i.taobao.com/my", A("<a>退出</a><img alt=\"小明的头像\">"));
  deliver("A0010$https://i.taobao.com/my$");
  host.runFor(2000);
  ASSERT_EQ(answers().size(), 1u);  // logged in, as the next tasks' previous page
  int index = 0;
  for (const PageFailure& failure : kPageFailures) {
    SCOPED_TRACE(failure.name);
    const std::string url = "https://i.taobao.com/failing" + std::to_string(index++);
    setFailingPage(host.web(), url, failure, A("<a>退出</a><img alt=\"小明的头像\">"));
    deliver("A0010$" + url + "$");
    host.runFor(3000);
    EXPECT_EQ(answers().size(), 1u);  // neither logged in nor out
    EXPECT_EQ(countOf(mainWindow().text("编辑框_结果"), A(failure.logged) + "\r\n"), 1);
    EXPECT_EQ(mainWindow().timerPeriod("时钟3"), 0);
  }
}

}  // namespace
}  // namespace agent::testing
