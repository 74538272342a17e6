// The bridge's install: ahead of the first call in the main world of a page's
// top document, on the first call everywhere else; a context that dies or a
// page that holds its main thread while the install is under way.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/chromium/bridge_request.h"
#include "host/chromium/page_target.h"
#include "host/chromium/remote_object.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/frame_documents.h"

namespace {

using host::AutomationError;
using host::ObjectHolder;
using host::Variant;
using host::chromium::EarlyInstall;
using host::chromium::ExecutionContext;
using test_support::BrowserFixture;
using test_support::documentThroughBrowser;
using test_support::fx;

std::shared_ptr<ExecutionContext> contextOf(const ObjectHolder& object) {
  auto* remote = dynamic_cast<host::chromium::RemoteObject*>(object.get());
  return remote ? remote->context() : nullptr;
}

std::shared_ptr<ExecutionContext> topContext(host::chromium::ChromiumBrowserControl& control, int waitMs = 0) {
  auto page = control.currentPage();
  return page ? page->defaultContext(page->targetId(), waitMs) : nullptr;
}

class BridgeInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx().server().addPage("/install/top.html",
                          "<title>top</title><body>top<iframe src='/install/same.html'></iframe>"
                          "<iframe src='" + fx().url("/install/cross.html", "b.test") + "'></iframe></body>");
    fx().server().addPage("/install/same.html", "<body>same</body>");
    fx().server().addPage("/install/cross.html", "<body>cross</body>");
    // Each document replaces itself with the next one as it starts, up to 12.
    fx().server().addPage("/install/storm.html",
                          "<script>var n = +location.search.slice(1); if (n < 12) location.replace('?' + (n + 1));"
                          "</script><title>storm</title>");
    // Holds its main thread as it starts (a synchronous request answered
    // late), before the install can run.
    test_support::Page late("held");
    late.delayMs = 1500;
    fx().server().addPage("/install/late", late);
    fx().server().addPage("/install/held.html",
                          "<script>var x = new XMLHttpRequest(); x.open('GET', '/install/late?' + location.search.slice(1),"
                          " false); x.send();</script><title>held</title>");
  }
  void TearDown() override { fx().browser().setCallTimeout(10000); }

  // Opens the held page (`tag` keeps its late request apart from other
  // tests') and gives its top context once its install is under way, the
  // page's main thread still held.
  static std::shared_ptr<ExecutionContext> heldPage(host::chromium::ChromiumBrowserControl& control,
                                                    const std::string& tag) {
    int asked = fx().server().requestCount("/install/late");
    control.browserNavigate(fx().url("/install/held.html?" + tag));
    if (!fx().waitUntil([&] { return fx().server().requestCount("/install/late") > asked; }, 20000)) return nullptr;
    return topContext(control, 5000);
  }
};

TEST_F(BridgeInstall, TheTopDocumentHasItsBridgeBeforeTheFirstCallAndFramesInstallOnTheirs) {
  auto control = fx().newControl();
  ASSERT_TRUE(fx().navigateAndWait(*control, fx().url("/install/top.html")));
  ObjectHolder document;
  control->browserDocument(document);
  auto top = contextOf(document);
  ASSERT_TRUE(top);
  EXPECT_EQ(document.readText("title"), "top");
  EXPECT_EQ(top->lazyInstalls, 0);
  EXPECT_EQ(top->earlyInstall.state(), EarlyInstall::State::kTaken);

  // A frame of the same site (same session) and one of another (its own
  // session) install on their first call, once.
  ObjectHolder frames = document.readObject("frames");
  ObjectHolder same = documentThroughBrowser(frames.readObject("item", Variant(0.0)));
  ObjectHolder cross = documentThroughBrowser(frames.readObject("item", Variant(1.0)));
  for (const ObjectHolder* frame : {&same, &cross}) {
    auto context = contextOf(*frame);
    ASSERT_TRUE(context);
    EXPECT_NE(context, top);
    EXPECT_EQ(context->earlyInstall.state(), EarlyInstall::State::kNone);
    std::string text = frame->readObject("body").readText("innerText");
    EXPECT_TRUE(text == "same" || text == "cross") << text;
    EXPECT_EQ(frame->readObject("body").readText("innerText"), text);
    EXPECT_EQ(context->lazyInstalls, 1);
  }
  EXPECT_NE(contextOf(same)->sessionId, contextOf(cross)->sessionId);

  // A new document of the same page has its own bridge early again.
  ASSERT_TRUE(fx().navigateAndWait(*control, fx().url("/install/same.html")));
  control->browserDocument(document);
  EXPECT_EQ(document.readObject("body").readText("innerText"), "same");
  EXPECT_NE(contextOf(document), top);
  EXPECT_EQ(contextOf(document)->lazyInstalls, 0);
}

TEST_F(BridgeInstall, DocumentsReplacedAsTheyStartLeaveNoBridgeBehind) {
  auto control = fx().newControl();
  control->browserNavigate(fx().url("/install/storm.html?0"));
  // Calls into each top document seen while they replace each other: each
  // answers, or finds its document gone; none hangs past its deadline.
  std::vector<std::shared_ptr<ExecutionContext>> seen;
  auto settled = [&] {
    auto context = topContext(*control);
    if (context && std::find(seen.begin(), seen.end(), context) == seen.end()) {
      seen.push_back(context);
      host::Result<int> count = host::chromium::liveHandleCount(context);
      EXPECT_TRUE(count.ok() || count.error == AutomationError::kEmptyObject) << static_cast<int>(count.error);
    }
    return control->browserReadyState() == 4 && control->currentPage()->address().find("?12") != std::string::npos;
  };
  ASSERT_TRUE(fx().waitUntil(settled, 20000));
  auto last = topContext(*control, 5000);
  ASSERT_TRUE(last);
  ASSERT_GE(seen.size(), 2u);
  // The first is the new page's blank document, which installs as it is
  // called; every document of the site had its install posted.
  EXPECT_EQ(seen.front()->earlyInstall.state(), EarlyInstall::State::kNone);
  for (size_t i = 1; i < seen.size(); ++i) {
    const auto& context = seen[i];
    EXPECT_NE(context->earlyInstall.state(), EarlyInstall::State::kNone) << i;
    EXPECT_EQ(context->lazyInstalls, 0) << i;
    if (context == last) continue;
    EXPECT_FALSE(context->alive) << i;
    EXPECT_EQ(host::chromium::liveHandleCount(context).error, AutomationError::kEmptyObject) << i;
  }
  ObjectHolder document;
  control->browserDocument(document);
  EXPECT_EQ(contextOf(document), last);
  EXPECT_EQ(document.readText("title"), "storm");
  EXPECT_EQ(last->lazyInstalls, 0);
}

TEST_F(BridgeInstall, AnInstallUnderWayIsWaitedForAndNeverSentTwice) {
  auto control = fx().newControl();
  auto context = heldPage(*control, "1");
  ASSERT_TRUE(context);
  ASSERT_EQ(context->earlyInstall.state(), EarlyInstall::State::kInFlight);
  // The page's main thread is held past the call's deadline: the call gives
  // up waiting and sends no install of its own.
  fx().browser().setCallTimeout(300);
  EXPECT_EQ(host::chromium::liveHandleCount(context).error, AutomationError::kTimeout);
  EXPECT_EQ(context->lazyInstalls, 0);
  fx().browser().setCallTimeout(10000);
  // The next call takes the install once it answered.
  host::Result<int> count = host::chromium::liveHandleCount(context);
  ASSERT_TRUE(count.ok()) << static_cast<int>(count.error);
  EXPECT_EQ(count.value, 2);  // the window and the document
  EXPECT_EQ(context->lazyInstalls, 0);
  EXPECT_TRUE(fx().waitForComplete(*control));
}

TEST_F(BridgeInstall, AContextThatDiesWithItsInstallUnderWayEndsTheWait) {
  auto control = fx().newControl();
  auto context = heldPage(*control, "2");
  ASSERT_TRUE(context);
  ASSERT_EQ(context->earlyInstall.state(), EarlyInstall::State::kInFlight);
  // Another site's page takes over in a renderer of its own while this one
  // is still held.
  control->currentPage()->navigate(fx().url("/install/same.html", "b.test"));
  EXPECT_EQ(host::chromium::liveHandleCount(context).error, AutomationError::kEmptyObject);
  EXPECT_TRUE(fx().waitUntil([&] { return !context->alive; }, 20000));
  EXPECT_EQ(host::chromium::liveHandleCount(context).error, AutomationError::kEmptyObject);
  EXPECT_TRUE(context->bridgeObjectId.empty());
  EXPECT_EQ(context->lazyInstalls, 0);
  ASSERT_TRUE(fx().waitForComplete(*control));
  ObjectHolder document;
  control->browserDocument(document);
  EXPECT_EQ(document.readObject("body").readText("innerText"), "same");
  EXPECT_EQ(contextOf(document)->lazyInstalls, 0);
}

}  // namespace
