#include "agent/agent_program.h"

#include <gtest/gtest.h>

#include "agent_fixture.h"

namespace agent::testing {
namespace {

class ProgramTest : public AgentFixture {};

TEST_F(ProgramTest, ClosingTheMainWindowEndsTheProgramAndReleasesTheValues) {
  host.web().setPage("https://i.taobao.com/my", A("<a>退出</a>"));
  startPolling();
  deliver("A0010$https://i.taobao.com/my$");
  host.runFor(1500);
  ASSERT_FALSE(program->values().mainDocument.isEmpty());
  ASSERT_NE(program->values().pageDriver, nullptr);
  EXPECT_EQ(host::automationInitializeCount(), 1);

  host.destroyWindow(mainWindow());
  EXPECT_TRUE(host.hasExited());
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_EQ(host.endOfProgramRuns(), 1);
  EXPECT_EQ(program->values().pageDriver, nullptr);
  EXPECT_TRUE(program->values().mainDocument.isEmpty());
  EXPECT_TRUE(program->values().loginDocument.isEmpty());
  EXPECT_EQ(host::automationInitializeCount(), 0);
  EXPECT_EQ(host.peer().records().back().kind, host::sim::WireRecord::Kind::kClosed);
}

TEST_F(ProgramTest, ProgramEndingInsideAPageDriverCallKeepsTheDriverUntilTheCallReturns) {
  // The next-page link's click ends the program while clickLink is running;
  // the driver must outlive that call (sanitizer builds catch a use after
  // free) and go away right after it.
  const std::string first = "https://s.taobao.com/search?q=shoes";
  host::sim::SimPage page;
  bool driverParkedDuringClick = false;
  page.build = [&] {
    auto document = host::sim::SimDocument::create("<span class=\"current\">1</span>");
    auto link = document->addLink(A("下一页"), first + "&s=44");
    link->method("click", [&](std::span<const host::Variant>) -> host::Result<host::Variant> {
      host.exitProgram(0);
      driverParkedDuringClick = program->values().retiredPageDriver != nullptr;
      return host::Variant();
    });
    return document;
  };
  host.web().setPage(first, page);
  startPolling();
  deliver("A0020$" + first + "$1$");
  host.runFor(1500);
  deliver("A0020$" + first + "$2$");
  host.runFor(1500);

  EXPECT_TRUE(host.hasExited());
  EXPECT_TRUE(driverParkedDuringClick);
  EXPECT_EQ(program->values().pageDriver, nullptr);
  EXPECT_EQ(program->values().retiredPageDriver, nullptr);
  EXPECT_EQ(host::automationInitializeCount(), 0);
}

TEST_F(ProgramTest, ManualControls) {
  startPolling();
  const size_t before = sent().size();
  mainWindow().type("编辑框_发送", A("手动$消息"));
  ASSERT_TRUE(mainWindow().click("按钮1"));
  mainWindow().type("编辑框_发送", "");
  ASSERT_TRUE(mainWindow().click("按钮1"));  // sends no bytes
  ASSERT_EQ(sent().size(), before + 1);
  EXPECT_EQ(sent().back(), (TimedText{host.now(), A("手动$消息")}));

  mainWindow().type("编辑框1", "https://item.taobao.com/item.htm?id=1");
  ASSERT_TRUE(mainWindow().click("按钮2"));
  EXPECT_EQ(mainBrowser().navigations().back().url, "https://item.taobao.com/item.htm?id=1");
}

TEST_F(ProgramTest, RunProgramReturnsTheExitCodeWhenTheProgramEnds) {
  host.at(5000, [&] { host.destroyWindow(*host.window("MainWindow")); });
  EXPECT_EQ(runProgram(host, settings), 0);
  EXPECT_EQ(host.now(), 5000u);
  EXPECT_EQ(host.endOfProgramRuns(), 1);
  EXPECT_EQ(host::automationInitializeCount(), 0);
}

TEST_F(ProgramTest, OriginsComeFromTheSettings) {
  settings.searchOrigin = "http://127.0.0.1:8123";
  settings.loginOrigin = "http://127.0.0.1:8124";
  host.web().setPage("http://127.0.0.1:8124/member/login.jhtml", A("<a>退出</a>"));
  start();
  host.runFor(2000);
  EXPECT_EQ(mainBrowser().navigations().at(0).url, "http://127.0.0.1:8123/search?q=123");
  EXPECT_EQ(mainWindow().statusText("状态条1", 0), A("恭喜！您的淘宝账号已登录！"));
}

}  // namespace
}  // namespace agent::testing
