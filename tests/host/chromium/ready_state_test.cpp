// The ready state across navigations: it reads 1 from the moment a navigation
// is asked for (or the page starts one) and 4 only once the main frame's
// current document has loaded; never 4 from the old document.
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "host/automation.h"
#include "tests/support/browser_fixture.h"

namespace {

using host::ObjectHolder;
using host::Variant;
using test_support::BrowserFixture;
using test_support::Page;
using test_support::fx;

// Fetches the document anew on every call, so it gives the title of the document shown now and not
// of one held from before.
std::string titleOf(host::chromium::ChromiumBrowserControl& control) {
  ObjectHolder document;
  control.browserDocument(document);
  return document.readText("title");
}

class ReadyState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& server = fx().server();
    server.addPage("/rs/start.html", "<title>start</title><a id=link href='/rs/next.html'>next</a>"
                                     "<a id=hash href='#part'>hash</a><a id=dl href='/rs/download'>dl</a>"
                                     "<a id=nothing href='/rs/nothing'>204</a><p id=part>part</p>");
    server.addPage("/rs/next.html", "<title>next</title>");
    Page redirect("", "text/html", 302);
    redirect.headers = {{"Location", "/rs/next.html"}};
    server.addPage("/rs/redirect", redirect);
    server.addPage("/rs/replace.html",
                   "<html><head><title>replacing</title><script>location.replace('/rs/next.html')</script></head>"
                   "<body><img src='/rs/slow.png'></body></html>");
    Page slowImage("", "image/png");
    slowImage.delayMs = 1500;
    server.addPage("/rs/slow.png", slowImage);
    Page download("0123456789", "application/octet-stream");
    download.headers = {{"Content-Disposition", "attachment; filename=data.bin"}};
    server.addPage("/rs/download", download);
    server.addPage("/rs/nothing", Page("", "text/html", 204));
    server.addPage("/rs/missing", Page("<title>missing</title><p>no such page</p>", "text/html", 404));
    server.addPage("/rs/broken", Page("<title>broken</title><p>server error</p>", "text/html", 503));
    server.addPage("/rs/parts.html", "<title>parts</title><a id=missing href='/rs/missing'>missing</a>"
                                     "<img src='/rs/missing'><iframe src='/rs/missing'></iframe>");
    Page slow("<title>slow</title>");
    slow.delayMs = 1500;
    server.addPage("/rs/slow.html", slow);
    server.addPage("/rs/unload.html", "<title>unload</title><script>window.onbeforeunload = function (e) {"
                                      " e.preventDefault(); e.returnValue = 'stay?'; return 'stay?'; };</script>");
  }

  // A fresh control reads 0 until something is asked of it. Every test then starts on the loaded
  // start page.
  void SetUp() override {
    control_ = fx().newControl();
    ASSERT_EQ(control_->browserReadyState(), 0);  // nothing asked for yet
    ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/rs/start.html")));
    ASSERT_EQ(titleOf(*control_), "start");
  }

  // Runs the action, then pumps until the ready state is 4 again, checking
  // on every pass that a 4 never comes with the old document while a new one
  // is expected.
  void runAndExpect(const std::function<void()>& action, const std::string& finalTitle, bool expectLoading) {
    // The first check runs before any pumping by this helper, so the state must have dropped by
    // the time the action returns. Pass false for expectLoading where the document stays, as a
    // hash change need not leave 4. The fatal check below ends only this helper, not the test that
    // called it.
    action();
    if (expectLoading) {
      EXPECT_NE(control_->browserReadyState(), 4) << "right after the action";
    }
    bool sawOldComplete = false;
    ASSERT_TRUE(fx().waitUntil([&] {
      if (control_->browserReadyState() != 4) return false;
      std::string title = titleOf(*control_);
      // The state is read once more after the title, because it may have changed while the title
      // was fetched. Only a wrong title with 4 on both sides of it counts as an old document read
      // as complete.
      if (title != finalTitle && control_->browserReadyState() == 4) sawOldComplete = true;
      return title == finalTitle;
    }));
    EXPECT_FALSE(sawOldComplete) << "read 4 from a document other than " << finalTitle;
  }

  void click(const char* id) {
    ObjectHolder document;
    control_->browserDocument(document);
    document.invokeObject("getElementById", {id}).invoke("click");
  }

  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
};

TEST_F(ReadyState, NavigationAndReload) {
  runAndExpect([&] { control_->browserNavigate(fx().url("/rs/next.html")); }, "next", true);
  // The count is compared with before + 1 below, which shows that a refresh asks the server
  // exactly once and is not met from a cache.
  int before = fx().server().requestCount("/rs/next.html");
  runAndExpect([&] { control_->browserRefresh(); }, "next", true);
  EXPECT_EQ(fx().server().requestCount("/rs/next.html"), before + 1);
}

TEST_F(ReadyState, TheShownDocumentStaysReadableUntilEventsRunAfterAReload) {
  ObjectHolder document;
  control_->browserDocument(document);
  // The new title exists only in the loaded document, so it tells the old document from the
  // reloaded one, whose title is "start" again.
  ASSERT_TRUE(document.writeProperty("title", "marked"));
  control_->browserRefresh();
  EXPECT_EQ(control_->browserReadyState(), 1);
  // The pause gives the reload time to go on in the browser while nothing is dispatched here. The
  // old document must still be readable afterwards and the state still 1, as it may change only
  // when events are processed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no events dispatched meanwhile
  EXPECT_EQ(titleOf(*control_), "marked");
  EXPECT_EQ(control_->browserReadyState(), 1);
  ASSERT_TRUE(fx().waitUntil([&] { return control_->browserReadyState() == 4; }));
  EXPECT_EQ(titleOf(*control_), "start");
}

TEST_F(ReadyState, ASlowPageKeepsItAt1AndTheOldDocumentIsNeverComplete) {
  control_->browserNavigate(fx().url("/rs/slow.html"));
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < until) {
    // Polls for 800 ms against a page that takes 1500 ms to answer, so a reading of 4 could only
    // come from the old document.
    ASSERT_EQ(control_->browserReadyState(), 1);
    fx().desktop().processPendingEvents();
  }
  ASSERT_TRUE(fx().waitForComplete(*control_));
  EXPECT_EQ(titleOf(*control_), "slow");
}

TEST_F(ReadyState, ClickStartedNavigationAndServerRedirect) {
  runAndExpect([&] { click("link"); }, "next", true);
  runAndExpect([&] { control_->browserNavigate(fx().url("/rs/redirect")); }, "next", true);
  ObjectHolder document;
  control_->browserDocument(document);
  // After a server redirect the document reports the address of the target, not the one that was
  // asked for.
  EXPECT_EQ(document.readText("URL"), fx().url("/rs/next.html"));
}

TEST_F(ReadyState, ScriptRedirectInTheHeadEndsOnTheTarget) {
  runAndExpect([&] { control_->browserNavigate(fx().url("/rs/replace.html")); }, "next", true);
}

TEST_F(ReadyState, SameDocumentNavigationsKeepTheDocument) {
  ObjectHolder document;
  control_->browserDocument(document);
  // A property set by hand is lost when the document is replaced. Reading it at the end through
  // the same holder proves that both hash navigations kept the document.
  ASSERT_TRUE(document.writeProperty("marker", Variant("kept")));
  runAndExpect([&] { control_->browserNavigate(fx().url("/rs/start.html#part")); }, "start", false);
  runAndExpect([&] { click("hash"); }, "start", false);
  EXPECT_EQ(document.readText("marker"), "kept");
  EXPECT_FALSE(document.isEmpty());
}

TEST_F(ReadyState, NavigationsThatDoNotCommitEndOnTheOldDocumentAndSaySo) {
  ObjectHolder document;
  control_->browserDocument(document);
  ASSERT_TRUE(document.writeProperty("marker", Variant("kept")));
  const std::pair<const char*, const char*> cases[] = {{"/rs/download", "net::ERR_ABORTED (download)"},
                                                       {"/rs/nothing", "net::ERR_ABORTED"}};
  for (const auto& [path, error] : cases) {
    control_->browserNavigate(fx().url(path));
    // Right after asking, the navigation is under way, or its answer came
    // back already: never the old document read as complete with no error.
    const int state = control_->browserReadyState();
    // Read after the state, so an answer arriving between the two reads can only give 1 with an
    // error, which is accepted. For /rs/nothing, state 1 passes with "" or "net::ERR_ABORTED", and
    // state 4 passes with the error only.
    const std::string early = control_->browserNavigationError();
    EXPECT_TRUE((state == 1 && (early.empty() || early == error)) || (state == 4 && early == error))
        << path << ": " << state << " '" << early << "'";
    ASSERT_TRUE(fx().waitForComplete(*control_)) << path;
    EXPECT_EQ(control_->browserNavigationError(), error) << path;
  }
  // The same two targets reached by a click. Here only the return to 4 is checked, and the marker
  // below shows that the document survived all four attempts.
  for (const char* id : {"dl", "nothing"}) {
    click(id);
    ASSERT_TRUE(fx().waitForComplete(*control_)) << id;
  }
  EXPECT_EQ(document.readText("marker"), "kept");
}

TEST_F(ReadyState, AFailedRequestEndsOnTheErrorPageAndSaysWhy) {
  // The port is read before the local server is destroyed at the return, which leaves a port
  // number that refuses connections.
  const int closedPort = [] {
    test_support::TestHttpServer gone;  // a port that nothing listens on once it is gone
    return gone.port();
  }();
  const std::pair<std::string, const char*> cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "net::ERR_CONNECTION_REFUSED"},
      {"http://exa mple.com/", "net::ERR_NAME_NOT_RESOLVED"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(url);
    ObjectHolder old;
    control_->browserDocument(old);
    control_->browserNavigate(url);
    // Under way, or already ended on a document of its own: never the old one.
    EXPECT_TRUE(control_->browserReadyState() == 1 || old.isEmpty());
    // Waits for both conditions, since a 4 alone would not show that the error page has taken the
    // old document's place.
    ASSERT_TRUE(fx().waitUntil([&] { return control_->browserReadyState() == 4 && old.isEmpty(); }));
    EXPECT_EQ(control_->browserNavigationError(), error);
    // Goes back to a real page, so that the next case again has an old document to lose, and shows
    // that a successful navigation clears the error.
    ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/rs/start.html")));
    EXPECT_EQ(control_->browserNavigationError(), "");
  }
}

TEST_F(ReadyState, ARefusedAddressEndsOnABlankDocumentAndSaysWhy) {
  // These addresses are refused before any request is made, unlike the name with a space in the
  // test above, which is accepted and then fails to resolve.
  for (const char* url : {"http://", "https://", "http://[", "http://a:99999/", "http://%zz/"}) {
    SCOPED_TRACE(url);
    ObjectHolder old;
    control_->browserDocument(old);
    control_->browserNavigate(url);
    // Under way, or already ended on a document of its own: never the old one.
    EXPECT_TRUE(control_->browserReadyState() == 1 || old.isEmpty());
    ASSERT_TRUE(fx().waitForComplete(*control_));
    EXPECT_TRUE(old.isEmpty());  // the page before is gone, not read as the new one
    ObjectHolder document;
    control_->browserDocument(document);
    // The control ends on a blank document, yet the error still gives the reason for the refusal:
    // loading the blank page must not clear it.
    EXPECT_EQ(document.readText("URL"), "about:blank");
    EXPECT_EQ(control_->browserNavigationError(), "Cannot navigate to invalid URL");
    ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/rs/start.html")));
    EXPECT_EQ(control_->browserNavigationError(), "");
  }
}

// The server's answer with an HTTP error shows its document, which is no
// page: it says so however it was reached, and the next page clears it. An
// error of an image or a frame is not the page's.
TEST_F(ReadyState, ADocumentAnsweredWithAnHttpErrorSaysItsStatus) {
  for (const auto& [path, title, error] : {std::tuple{"/rs/missing", "missing", "HTTP 404"},
                                           std::tuple{"/rs/broken", "broken", "HTTP 503"}}) {
    SCOPED_TRACE(path);
    runAndExpect([&] { control_->browserNavigate(fx().url(path)); }, title, true);
    EXPECT_EQ(control_->browserNavigationError(), error);
    runAndExpect([&] { control_->browserRefresh(); }, title, true);
    EXPECT_EQ(control_->browserNavigationError(), error);
    runAndExpect([&] { control_->browserNavigate(fx().url("/rs/parts.html")); }, "parts", true);
    EXPECT_EQ(control_->browserNavigationError(), "");
  }
  runAndExpect([&] { click("missing"); }, "missing", true);
  EXPECT_EQ(control_->browserNavigationError(), "HTTP 404");
}

TEST_F(ReadyState, BeforeUnloadIsAcceptedAndTheNavigationGoesOn) {
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/rs/unload.html")));
  // A user gesture makes the page's beforeunload handler count.
  control_->call("Input.dispatchMouseEvent", {{"type", "mousePressed"}, {"x", 5}, {"y", 5}, {"button", "left"}, {"clickCount", 1}});
  // Press and release at the same point make a complete click, sent as browser input because a
  // click made by script is no user gesture.
  control_->call("Input.dispatchMouseEvent", {{"type", "mouseReleased"}, {"x", 5}, {"y", 5}, {"button", "left"}, {"clickCount", 1}});
  // Passes only if the prompt of the beforeunload handler is accepted without help from the test.
  // Left open, it would hold the navigation back and "next" would never be reached.
  runAndExpect([&] { control_->browserNavigate(fx().url("/rs/next.html")); }, "next", true);
}

}  // namespace
