#include <gtest/gtest.h>

#include "agent/protocol.h"
#include "agent_fixture.h"
#include "host/platform_names.h"

namespace agent::testing {
namespace {

using host::sim::Navigation;

const std::string kPage1 = "https://s.taobao.com/search?q=shoes";
const std::string kPage2 = "https://s.taobao.com/search?q=shoes&s=44";
const std::string kPage3 = "https://s.taobao.com/search?q=shoes&s=88";

struct Listing {
  int page = 1;
  bool loggedIn = true;   // shows "退出"
  bool complete = true;   // shows "举报该宝贝"
};

std::string listingHtml(const Listing& l) {
  std::string html = "<div class=\"pager\"><span class=\"current\">" + std::to_string(l.page) +
                     "</span></div><div class=\"item\">" + A("价格") + " $12</div>";
  if (l.complete) html += A("<a>举报该宝贝</a>");
  if (l.loggedIn) html += A("<a href=\"/logout\">退出</a>");
  return html;
}

class SearchPageTaskTest : public AgentFixture {
 protected:
  // A listing page; with `next`, it has a "下一页" link to that address.
  void setListing(const std::string& url, Listing listing, const std::string& next = "",
                  std::vector<host::sim::ReadyStep> steps = {{100, 4}}) {
    host::sim::SimPage page;
    page.build = [this, listing, next] {
      auto document = host::sim::SimDocument::create(listingHtml(listing));
      document->addLink(A("上一页"), "https://s.taobao.com/search?q=shoes&s=0");
      if (!next.empty()) nextLinks.push_back(document->addLink(A("下一页>"), next));
      return document;
    };
    page.steps = std::move(steps);
    host.web().setPage(url, page);
  }
  // Page 1 answered in click mode; returns the time of its answer.
  uint64_t answerFirstPage() {
    deliver("A0020$" + kPage1 + "$1$");
    host.runFor(1500);
    EXPECT_EQ(answers().size(), 1u);
    return answers().empty() ? 0 : answers().back().time;
  }
  int nextLinkClicks() const {
    int clicks = 0;
    for (const auto& link : nextLinks) clicks += link->callCount("click");
    return clicks;
  }

  std::vector<std::shared_ptr<host::sim::MemoryObject>> nextLinks;
};

TEST_F(SearchPageTaskTest, FirstPageIsAnsweredInClickMode) {
  setListing(kPage1, {1}, kPage2);
  startPolling();
  const uint64_t d = host.now();
  deliver("A0020$" + kPage1 + "$1$");
  host.runFor(10000);

  const std::string html = listingHtml({1});
  ASSERT_NE(html.find('$'), std::string::npos);
  EXPECT_EQ(answers(), (std::vector<TimedText>{
                           {d + 1002, "A0020$1$" + std::to_string(html.size()) + "$" + html + "$"}}));
  EXPECT_EQ(mainLoads(Navigation::Kind::kNavigate).back().url, kPage1);
  EXPECT_EQ(mainWindow().text("编辑框2"), html);
  EXPECT_EQ(mainWindow().text("透明标签4"), std::to_string(html.size()) + A("这是点击模式"));
  EXPECT_EQ(mainWindow().text("透明标签1"), "1");
  EXPECT_EQ(mainWindow().text("透明标签2"), "1");
  EXPECT_EQ(mainWindow().text("透明标签3"), "1");
  EXPECT_EQ(mainWindow().text("透明标签5"), "");  // no refresh mode
  EXPECT_EQ(nextLinkClicks(), 0);
}

TEST_F(SearchPageTaskTest, SecondPageIsReachedByOneClickOnTheNextPageLink) {
  setListing(kPage1, {1}, kPage2);
  setListing(kPage2, {2}, kPage3);
  startPolling();
  answerFirstPage();
  const uint64_t e = host.now();
  deliver("A0020$" + kPage2 + "$2$");
  host.runFor(10000);

  EXPECT_EQ(nextLinkClicks(), 1);
  const auto links = mainLoads(Navigation::Kind::kLink);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].time, e + 1000);
  EXPECT_EQ(links[0].url, kPage2);
  EXPECT_EQ(mainLoads(Navigation::Kind::kNavigate).back().url, kPage1);  // the task address was not opened
  ASSERT_EQ(answers().size(), 2u);
  EXPECT_EQ(answers()[1], (TimedText{e + 2002, pageMessage(listingHtml({2}))}));
  EXPECT_EQ(mainWindow().text("透明标签1"), "2");
}

TEST_F(SearchPageTaskTest, AProgramThatEndsWhileBindingClicksNothing) {
  setListing(kPage1, {1}, kPage2);
  setListing(kPage2, {2});
  startPolling();
  answerFirstPage();
  // The browser window answers the binding's request for its document; the
  // program ends meanwhile (binding dispatches events).
  host::sim::SimBrowser& browser = mainBrowser();
  host::WindowRegistry& windows = host.windows();
  const uint32_t getObject = windows.registerMessage(host::kGetObjectMessage);
  windows.setProcedure(browser.renderingWindow(),
                       [&](const host::WindowMessage& message) -> std::optional<intptr_t> {
                         if (message.message != getObject) return 0;
                         host.exitProgram(0);
                         return windows.tokenForObject(browser.document()->holder());
                       });
  deliver("A0020$" + kPage2 + "$2$");
  host.runFor(3000);

  EXPECT_TRUE(host.hasExited());
  EXPECT_EQ(nextLinkClicks(), 0);
}

TEST_F(SearchPageTaskTest, PagerNumberIsComparedByteForByte) {
  // '02' alone is below "1" and starts nothing; dispatched while a task for
  // page 2 is under way, it is what that task's page check compares with.
  setListing(kPage1, {1}, kPage2);
  setListing(kPage2, {2});
  host.setStartTime({2024, 5, 17, 9, 59, 56});  // refresh mode is entered on the hour
  startPolling();
  answerFirstPage();
  const uint64_t e = host.now();
  deliver("A0020$" + kPage2 + "$2$");
  deliverAt(e + 500, "A0020$" + kPage2 + "$02$");
  host.runFor(2200);

  EXPECT_EQ(nextLinkClicks(), 1);
  EXPECT_EQ(answers().size(), 1u);  // page 2 shows "2", not "02"
  EXPECT_EQ(mainWindow().text("透明标签3"), "02");
  EXPECT_EQ(mainWindow().text("透明标签5"), A("2024年5月17日10时"));  // when refresh mode was entered (at 4754)
  EXPECT_EQ(mainWindow().timerPeriod("时钟8"), 200);
}

TEST_F(SearchPageTaskTest, RefreshModeAnswersAndRetriesWhileTheListingIsIncomplete) {
  setListing(kPage1, {1});  // no next-page link: the click finds nothing
  startPolling();
  answerFirstPage();
  const Listing incomplete{.page = 7, .loggedIn = true, .complete = false};
  const Listing complete{.page = 7};
  setListing(kPage2, incomplete);
  const uint64_t e = host.now();
  deliver("A0020$" + kPage2 + "$2$");
  const uint64_t c = e + 2002;  // the page check sees "1" and enters refresh mode
  // The listing becomes complete during the pause of the third attempt.
  host.at(c + 15000, [&] { setListing(kPage2, complete); });
  host.runFor(40000);

  // Each attempt: 200 ms, a 5000 ms pause, the task address (read complete
  // at +100 and +101, the wait ends at +102), a 2000 ms pause while the
  // listing is incomplete, then the answer; the next attempt opens the
  // address 5200 ms after it.
  std::vector<uint64_t> opened;
  for (const auto& n : mainLoads(Navigation::Kind::kNavigate))
    if (n.url == kPage2) opened.push_back(n.time);
  EXPECT_EQ(opened, (std::vector<uint64_t>{c + 5200, c + 12502, c + 19804}));
  const std::vector<TimedText> all = answers();
  ASSERT_EQ(all.size(), 4u);  // page 1 in click mode, then three refresh answers
  EXPECT_EQ(std::vector<TimedText>(all.begin() + 1, all.end()),
            (std::vector<TimedText>{{c + 7302, pageMessage(listingHtml(incomplete))},
                                    {c + 14604, pageMessage(listingHtml(incomplete))},
                                    {c + 19906, pageMessage(listingHtml(complete))}}));
  EXPECT_EQ(mainWindow().timerPeriod("时钟8"), 0);  // no attempt after a complete listing
  EXPECT_EQ(mainWindow().redrawCount("互联网浏览器1"), 2);

  const std::string html = listingHtml(complete);
  EXPECT_EQ(program->values().lastPageHtml, html);
  EXPECT_EQ(mainWindow().text("编辑框3"), html);
  EXPECT_EQ(mainWindow().text("透明标签7"), std::to_string(html.size()) + A("这是刷新模式"));
  EXPECT_EQ(mainWindow().text("透明标签5"), A("2024年5月17日9时30分4秒"));   // c
  EXPECT_EQ(mainWindow().text("透明标签6"), A("2024年5月17日9时30分24秒"));  // c + 19906
}

TEST_F(SearchPageTaskTest, RefreshModePageThatDoesNotCompleteIsTriedAgainNotTakenAsLoggedOut) {
  setListing(kPage1, {1});  // no next-page link: the task for page 2 goes to refresh mode
  startPolling();
  answerFirstPage();
  // Still loading, and so far without "退出" or "举报该宝贝".
  setListing(kPage2, {.page = 2, .loggedIn = false, .complete = false}, "", {{100, 3}});
  const uint64_t c = host.now() + 2002;  // refresh mode entered
  deliver("A0020$" + kPage2 + "$2$");
  host.runFor(72000);

  // Opened after the 5000 ms pause; the wait gives up 60000 ms later; the
  // next attempt comes 200 ms after that and pauses 5000 ms again.
  std::vector<uint64_t> opened;
  for (const auto& n : mainLoads(Navigation::Kind::kNavigate))
    if (n.url == kPage2) opened.push_back(n.time);
  EXPECT_EQ(opened, (std::vector<uint64_t>{c + 5200, c + 70400}));
  EXPECT_FALSE(host.hasExited());
  EXPECT_EQ(answers().size(), 1u);  // page 1 only: nothing for the unfinished page
  EXPECT_EQ(mainWindow().text("编辑框3"), "");
}

TEST_F(SearchPageTaskTest, LoggedOutPageEndsTheProgramAfterReportingIt) {
  setListing(kPage1, {1});
  startPolling();
  answerFirstPage();
  setListing(kPage2, {.page = 2, .loggedIn = false});
  deliver("A0020$" + kPage2 + "$2$");
  host.runFor(20000);

  ASSERT_FALSE(sent().empty());
  EXPECT_EQ(sent().back().text, "A0020$9$");
  EXPECT_EQ(answers().size(), 2u);  // page 1, then the log-out report
  EXPECT_TRUE(host.hasExited());
  EXPECT_EQ(host.exitCode(), 0);
  EXPECT_EQ(host.endOfProgramRuns(), 1);
  const ProgramValues& values = program->values();
  EXPECT_EQ(values.pageDriver, nullptr);
  EXPECT_TRUE(values.mainDocument.isEmpty());
  EXPECT_TRUE(values.targetPage.empty());
  EXPECT_TRUE(values.taskUrl.empty());
  EXPECT_TRUE(values.lastPageHtml.empty());
  EXPECT_EQ(host::automationInitializeCount(), 0);
  EXPECT_TRUE(mainWindow().isDestroyed());
}

TEST_F(SearchPageTaskTest, ATaskDispatchedInsideAWaitReplacesTheValuesTheHandlerReads) {
  setListing(kPage1, {1}, kPage2);
  setListing(kPage2, {2}, "", {{3000, 4}});  // slow to load
  setListing(kPage3, {3});
  startPolling();
  answerFirstPage();
  const uint64_t e = host.now();
  deliver("A0020$" + kPage2 + "$2$");
  // The page check starts at e+2000 and waits for page 2 (complete at e+4000).
  // A task for page "0" inside that wait replaces both values and starts
  // nothing itself.
  deliverAt(e + 2500, "A0020$" + kPage3 + "$0$");
  host.runFor(4100);
  EXPECT_EQ(answers().size(), 1u);  // page 2 is not page "0"
  EXPECT_EQ(mainWindow().text("透明标签3"), "0");
  EXPECT_EQ(mainWindow().timerPeriod("时钟8"), 200);

  // The refresh attempt opens the task address it finds after its pause; a
  // task dispatched during the pause replaces it.
  deliverAt(e + 4002 + 200 + 1000, "A0020$" + kPage1 + "$0$");
  host.runFor(5500);
  const auto opened = mainLoads(Navigation::Kind::kNavigate);
  EXPECT_EQ(opened.back().url, kPage1);
  EXPECT_EQ(opened.back().time, e + 4002 + 200 + 5000);
}

TEST_F(SearchPageTaskTest, APageThatNeverCompletesIsCheckedAgainAfterTheWaitLimit) {
  setListing(kPage1, {1}, "", {{100, 3}});
  startPolling();
  const uint64_t d = host.now();
  deliver("A0020$" + kPage1 + "$1$");
  // The check at d+1000 gives up at d+61000; the next one starts 1000 ms
  // later (and waits in turn, so the label is sampled from inside).
  std::string before, after;
  host.at(d + 61999, [&] { before = mainWindow().text("透明标签1"); });
  host.at(d + 62001, [&] { after = mainWindow().text("透明标签1"); });
  host.runFor(63000);
  EXPECT_EQ(before, "1");
  EXPECT_EQ(after, "2");
  EXPECT_TRUE(answers().empty());
}

// A navigation that shows no page, or a page that cannot be read, is neither
// the page asked for nor a sign of a logged-out account: the page check and
// the refresh attempt take it for a page still loading and try again.
class FailingPageTest : public SearchPageTaskTest, public ::testing::WithParamInterface<PageFailure> {
 protected:
  const std::string kFailing = "https://s.taobao.com/search?q=failing";
  void SetUp() override {
    setListing(kPage1, {1});  // no next-page link
    setFailingPage(host.web(), kFailing, GetParam(), listingHtml({1}));
    startPolling();
    answerFirstPage();  // the page shown before the task: page 1, logged in
  }
  std::vector<uint64_t> failingLoads() {
    std::vector<uint64_t> times;
    for (const auto& n : mainLoads(Navigation::Kind::kNavigate))
      if (n.url == kFailing) times.push_back(n.time);
    return times;
  }
  int loggedFailures() { return countOf(mainWindow().text("编辑框_结果"), A(GetParam().logged) + "\r\n"); }
};

TEST_P(FailingPageTest, PageCheckTriesAgainAfter1000Ms) {
  const uint64_t d = host.now();
  deliver("A0020$" + kFailing + "$1$");
  // Checks at d+1000, d+2002, d+3004 (each wait ends 2 ms after it began).
  std::string beforeThird, third;
  host.at(d + 3003, [&] { beforeThird = mainWindow().text("透明标签1"); });
  host.at(d + 3005, [&] { third = mainWindow().text("透明标签1"); });
  host.runFor(3500);

  EXPECT_EQ(beforeThird, "3");  // page 1's check, then two of this task
  EXPECT_EQ(third, "4");
  EXPECT_EQ(answers().size(), 1u);  // only page 1's
  EXPECT_EQ(mainWindow().timerPeriod("时钟4"), 1000);
  EXPECT_EQ(mainWindow().timerPeriod("时钟8"), 0);  // no refresh mode
  EXPECT_EQ(mainWindow().text("透明标签3"), "1");  // set by page 1's check only
  EXPECT_EQ(loggedFailures(), 1);
  EXPECT_FALSE(host.hasExited());
}

TEST_P(FailingPageTest, RefreshAttemptTriesAgainAfter200MsAndDoesNotEndTheProgram) {
  const uint64_t e = host.now();
  deliver("A0020$" + kFailing + "$2$");
  const uint64_t c = e + 2002;  // the page check sees page 1 and enters refresh mode
  host.runFor(2002 + 16000);  // before the fourth attempt starts its pause

  // Each attempt: 200 ms, the 5000 ms pause, the task address, the wait
  // (ends at +102), then 200 ms to the next attempt.
  EXPECT_EQ(failingLoads(), (std::vector<uint64_t>{c + 5200, c + 10502, c + 15804}));
  EXPECT_EQ(answers().size(), 1u);  // no "A0020$9$", no answer from the page shown before
  EXPECT_FALSE(host.hasExited());
  EXPECT_EQ(program->values().lastPageHtml, "");
  EXPECT_EQ(mainWindow().text("编辑框3"), "");
  EXPECT_EQ(loggedFailures(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailingPageTest, ::testing::ValuesIn(kPageFailures),
                         [](const ::testing::TestParamInfo<PageFailure>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

TEST_F(SearchPageTaskTest, APageReadAfterFailedChecksIsAnswered) {
  // The page of a failed navigation comes back (a reload of the error page
  // that now commits): the next check answers, and a later failure of the
  // same kind is logged again.
  setListing(kPage1, {1});
  setFailingPage(host.web(), kPage2, kPageFailures[1], "");
  startPolling();
  const uint64_t d = host.now();
  deliver("A0020$" + kPage2 + "$1$");
  host.at(d + 2500, [&] { setListing(kPage2, {1}); mainBrowser().browserRefresh(); });
  host.runFor(4000);
  // Checks at d+1000 and d+2002 fail; the one at d+3004 reads the page.
  EXPECT_EQ(answers(), (std::vector<TimedText>{{d + 3006, pageMessage(listingHtml({1}))}}));
  const std::string line = A(kPageFailures[1].logged) + "\r\n";
  EXPECT_EQ(countOf(mainWindow().text("编辑框_结果"), line), 1);

  setFailingPage(host.web(), kPage2, kPageFailures[1], "");
  deliver("A0020$" + kPage2 + "$1$");
  host.runFor(1500);
  EXPECT_EQ(countOf(mainWindow().text("编辑框_结果"), line), 2);
}

}  // namespace
}  // namespace agent::testing
