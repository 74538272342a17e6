#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace agent::testing {
namespace {

using host::sim::Navigation;
using host::sim::WindowEvent;
using WindowKind = WindowEvent::Kind;

const std::string kAfterLogin = "https://login.taobao.com/member/login.jhtml?done=1";

class LoginWindowTest : public AgentFixture {
 protected:
  // A login page with the quick-login button; pressing it loads kAfterLogin.
  void setLoginPageWithButton() {
    host::sim::SimPage page;
    page.build = [this] {
      auto document = host::sim::SimDocument::create(A("<p>快速登录</p>"));
      auto button = document->addElement("button", {{"id", "J_SubmitQuick"}});
      button->method("click", [this](std::span<const host::Variant>) -> host::Result<host::Variant> {
        ++buttonClicks;
        loginBrowser()->followLink(kAfterLogin);
        return host::Variant();
      });
      return document;
    };
    host.web().setPage(kLoginPage, page);
  }
  host::sim::SimBrowser* loginBrowser() { return host.window("LoginWindow")->simBrowser("互联网浏览器1"); }
  std::string status() { return mainWindow().statusText("状态条1", 0); }
  uint64_t loginWindowGone() {
    for (const WindowEvent& e : host.windowEvents())
      if (e.window == "LoginWindow" && e.kind == WindowKind::kDestroyed) return e.time;
    return 0;
  }

  int buttonClicks = 0;
};

TEST_F(LoginWindowTest, AReportThatCannotReadThePageWaitsAndReportsAgain) {
  // A logged-in page whose first document keeps the renderer busy past the
  // call deadline: it is not taken for "not logged in".
  int built = 0;
  host::sim::SimPage page;
  page.build = [&built] {
    auto document = host::sim::SimDocument::create(A("<a>退出</a><img alt=\"小明的头像\">"));
    if (built++ == 0) document->body()->failWith(host::AutomationError::kTimeout);
    return document;
  };
  host.web().setPage(kLoginPage, page);
  start();
  host.runFor(3000);

  // The report at 802 reads the busy page and waits (1002, complete at 1004);
  // the report at 1204 reads the reloaded page.
  EXPECT_EQ(status(), A("恭喜！您的淘宝账号\"小明已登录！"));
  EXPECT_EQ(loginWindowGone(), 1204u);
  EXPECT_EQ(countOf(mainWindow().text("编辑框_结果"), A("页面读取失败：call timed out\r\n")), 1);
  const auto& loads = host.window("LoginWindow")->simBrowser("互联网浏览器1")->navigations();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[1].time, 802u);
  EXPECT_EQ(loads[2].time, 1204u);
}

TEST_F(LoginWindowTest, ButtonIsPressedOnceAndTheReportFollowsTwoCompleteReadings) {
  setLoginPageWithButton();
  // After the click (602): complete at 702, loading again from 803, complete
  // again at 902; the wait that starts at 802 reads 4, then 3, ..., then 4.
  host.web().setPage(kAfterLogin, A("<a>退出</a><img alt=\"小明的头像\">"), {{100, 4}, {201, 3}, {300, 4}});
  start();
  host.runFor(3000);

  EXPECT_EQ(buttonClicks, 1);
  EXPECT_EQ(loginWindowGone(), 1103u);
  // "alt=" without the quote keeps the quote in the nickname.
  EXPECT_EQ(status(), A("恭喜！您的淘宝账号\"小明已登录！"));
  const auto& loads = host.window("LoginWindow")->simBrowser("互联网浏览器1")->navigations();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].url, kLoginPage);
  EXPECT_EQ(loads[1].kind, Navigation::Kind::kLink);
  EXPECT_EQ(loads[2].kind, Navigation::Kind::kRefresh);  // read at once, without waiting for it
  EXPECT_EQ(loads[2].time, 1103u);
  EXPECT_FALSE(program->values().loginDocument.isEmpty());
}

TEST_F(LoginWindowTest, WithoutTheButtonTheReportComes200msAfterTheSearch) {
  start();
  host.runFor(3000);
  EXPECT_EQ(loginWindowGone(), 802u);  // searched at 602
  EXPECT_EQ(status(), A("没登录！"));
  const auto& loads = host.window("LoginWindow")->simBrowser("互联网浏览器1")->navigations();
  ASSERT_EQ(loads.size(), 2u);  // the login page, then the refresh of the report
  EXPECT_EQ(loads[1].kind, Navigation::Kind::kRefresh);
}

TEST_F(LoginWindowTest, LoggedInWithoutAvatarShowsAnEmptyNickname) {
  host.web().setPage(kLoginPage, A("<a>退出</a>"));
  start();
  host.runFor(3000);
  EXPECT_EQ(status(), A("恭喜！您的淘宝账号已登录！"));
}

TEST_F(LoginWindowTest, AtStartUpTheLoginWindowIsShownAloneAndTheLinkWaitsForItsEnd) {
  start();
  host.runFor(1500);
  std::vector<std::tuple<uint64_t, std::string, WindowKind>> events;
  for (const WindowEvent& e : host.windowEvents()) events.emplace_back(e.time, e.window, e.kind);
  EXPECT_EQ(events, (std::vector<std::tuple<uint64_t, std::string, WindowKind>>{
                        {0, "MainWindow", WindowKind::kCreated},
                        {200, "LoginWindow", WindowKind::kCreated},
                        {200, "LoginWindow", WindowKind::kShown},
                        {200, "MainWindow", WindowKind::kDisabled},
                        {802, "LoginWindow", WindowKind::kDestroyed},
                        {802, "MainWindow", WindowKind::kEnabled},
                        {802, "MainWindow", WindowKind::kShown},
                    }));
  // The search page and the link come after the login window is gone.
  const auto& loads = mainBrowser().navigations();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].url, kSearchPage);
  EXPECT_EQ(loads[0].time, 802u);
  ASSERT_FALSE(host.peer().records().empty());
  EXPECT_EQ(host.peer().records().front().time, 1002u);
}

TEST_F(LoginWindowTest, ClosingTheWindowDuringAWaitEndsItsSteps) {
  host.web().setPage(kLoginPage, A("<p>loading</p>"), {{100, 3}});  // never complete
  host.at(1000, [&] { host.destroyWindow(*host.window("LoginWindow")); });
  start();
  host.runFor(3000);
  EXPECT_EQ(loginWindowGone(), 1000u);
  EXPECT_EQ(status(), "");  // no report from the closed window
  EXPECT_TRUE(program->values().loginDocument.isEmpty());
  // The start-up goes on: search page at 1000, first connection 200 ms later.
  EXPECT_EQ(mainBrowser().navigations().at(0).time, 1000u);
  EXPECT_EQ(host.peer().records().front().time, 1200u);
  EXPECT_FALSE(host.hasExited());
}

TEST_F(LoginWindowTest, ButtonThreeRunsTheWholeSequenceAgain) {
  startPolling();
  EXPECT_EQ(status(), A("没登录！"));
  host.web().setPage(kLoginPage, A("<a>退出</a><img alt=bob的头像>"));
  const uint64_t t = host.now();
  bool mainClickableWhileOpen = true;
  host.at(t + 300, [&] { mainClickableWhileOpen = mainWindow().click("按钮1"); });
  ASSERT_TRUE(mainWindow().click("按钮3"));  // returns once the window is gone
  EXPECT_EQ(host.now(), t + 602);
  EXPECT_FALSE(mainClickableWhileOpen);  // the main window is disabled meanwhile
  EXPECT_EQ(status(), A("恭喜！您的淘宝账号bob已登录！"));
  EXPECT_TRUE(mainWindow().isEnabled());
}

// A page of the login window that is still loading when its wait gives up
// (60000 ms) gets that wait again 200 ms later, and the window goes on once
// the page has completed.
struct SlowPageCase {
  std::string name;
  bool slowLoginPage;  // else the page after the click is the slow one
  uint64_t gone;       // when the report closed the window
  std::string status;  // UTF-8
};

void PrintTo(const SlowPageCase& c, std::ostream* os) { *os << c.name; }

class LoginWindowSlowPageTest : public LoginWindowTest, public ::testing::WithParamInterface<SlowPageCase> {};

TEST_P(LoginWindowSlowPageTest, IsWaitedForAgainUntilItCompletes) {
  const SlowPageCase& c = GetParam();
  // Loading for 62000 ms after its load began.
  const std::vector<host::sim::ReadyStep> slow = {{100, 3}, {62000, 4}};
  if (c.slowLoginPage) {
    host.web().setPage(kLoginPage, A("<a>退出</a><img alt=ann的头像>"), slow);
  } else {
    setLoginPageWithButton();
    host.web().setPage(kAfterLogin, A("<a>退出</a><img alt=bob的头像>"), slow);
  }
  start();
  host.runFor(70000);
  EXPECT_EQ(loginWindowGone(), c.gone);
  EXPECT_EQ(status(), A(c.status));
  EXPECT_EQ(buttonClicks, c.slowLoginPage ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LoginWindowSlowPageTest,
    ::testing::Values(
        // Loaded from 200: 时钟3 at 400 gives up at 60400, waits again from
        // 60600 and sees it complete at 62200; search at 62402, report 200 later.
        SlowPageCase{"LoginPage", true, 62602, "恭喜！您的淘宝账号ann已登录！"},
        // Clicked at 602: 时钟1 at 802 gives up at 60802, waits again from
        // 61002 and sees it complete at 62602; report at 62804.
        SlowPageCase{"PageAfterTheClick", false, 62804, "恭喜！您的淘宝账号bob已登录！"}),
    [](const ::testing::TestParamInfo<SlowPageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace agent::testing
