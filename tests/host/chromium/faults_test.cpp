// Faults: dialogs opened by the blocking call itself, deadlines, the browser
// killed during a call, a crashed renderer, the release of remote objects,
// very large texts, and junk input.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "host/automation.h"
#include "host/chromium/bridge_request.h"
#include "host/chromium/remote_object.h"
#include "base/codepage.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/frame_documents.h"

namespace {

using host::ObjectHolder;
using host::Variant;
using test_support::BrowserFixture;
using Clock = std::chrono::steady_clock;
using test_support::fx;

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A dialog loop while the page parses; the synchronous request tells
    // that the loop is about to start.
    fx().server().addPage("/dialog-loop.html",
                          "<title>loop</title><script>var x = new XMLHttpRequest(); x.open('GET', '/loop-starts', false);"
                          "x.send(); for (;;) { alert(1); confirm(2); }</script><p>never</p>");
    fx().server().addPage("/loop-starts", "");
  }
  void SetUp() override {
    control_ = fx().openPage("/faults.html", fx().pageFile(HOST_CHROMIUM_TEST_PAGES "/faults.html"));
    ASSERT_TRUE(control_);
    control_->browserDocument(document_);
    window_ = document_.readObject("parentWindow");
    ASSERT_FALSE(window_.isEmpty());
  }
  void TearDown() override { fx().browser().setCallTimeout(10000); }

  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  ObjectHolder document_, window_;
};

TEST_F(Faults, DialogsOpenedByTheBlockingCallItselfAreAnsweredAtOnce) {
  auto start = Clock::now();
  document_.invokeObject("getElementById", {"ask"}).invoke("click");
  EXPECT_EQ(host::lastErrorText(), "");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(window_.readText("confirmed"), "-1");
  EXPECT_EQ(window_.readText("prompted"), "default name");
  // A dialog from a script run by execScript too.
  window_.invoke("execScript", {"alert('from a script'); window.afterAlert = 1;"});
  EXPECT_EQ(window_.readNumber("afterAlert"), 1);
}

TEST_F(Faults, ADialogLoopDoesNotWedgeTheNextNavigationToItsSite) {
  control_->browserNavigate(fx().url("/dialog-loop.html"));
  ASSERT_TRUE(fx().waitUntil([&] { return fx().server().requestCount("/loop-starts") > 0; }));
  EXPECT_NE(control_->browserReadyState(), 4);
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/faults.html"), 15000));
  ObjectHolder document;
  control_->browserDocument(document);
  EXPECT_EQ(document.readText("title"), "faults");
}

// What the process writes to stderr while it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    std::string result;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) result.push_back(static_cast<char>(c));
    return result;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

TEST_F(Faults, ADialogLoopIsLoggedOnceWithItsCount) {
  StderrCapture capture;
  window_.invoke("execScript", {"for (var i = 0; i < 50; ++i) { alert('again'); confirm('once more?'); } alert('done');"});
  const std::string log = capture.text();
  // The lines of this page's three dialogs (the log also reports earlier
  // tests' dialogs when their counts are due).
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    for (const char* message : {": again", ": once more?", ": done"})
      if (line.find(fx().url("/faults.html") + message) != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 5u) << log.substr(0, 2000);
  EXPECT_NE(lines[0].find("alert dialog on " + fx().url("/faults.html") + ": again"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("confirm dialog"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], lines[0] + " …repeated 49 times");
  EXPECT_EQ(lines[3], lines[1] + " …repeated 49 times");
  EXPECT_NE(lines[4].find(": done"), std::string::npos) << lines[4];
}

// A page that takes away what a compatibility script needs when it loads
// (here HTMLCanvasElement, for createControlRange) loses that script's
// members alone; the loss is said once, however many pages show it.
TEST_F(Faults, ACompatibilityScriptThatCannotLoadIsSaidOnceAndTheRestWorks) {
  // In a frame, whose bridge installs on its first call: the top document's
  // may install before the page's first script runs.
  fx().server().addPage("/no-canvas-frame.html",
                        "<title>no canvas</title><script>delete window.HTMLCanvasElement;</script><p>text</p>");
  StderrCapture capture;
  for (int i = 0; i < 2; ++i) {
    auto control = fx().openPage("/no-canvas-" + std::to_string(i) + ".html", "<iframe src='/no-canvas-frame.html'></iframe>");
    ASSERT_TRUE(control);
    ObjectHolder top;
    control->browserDocument(top);
    ObjectHolder document = test_support::documentThroughBrowser(top.readObject("frames").readObject("item", Variant(0.0)));
    EXPECT_EQ(document.readText("title"), "no canvas");
    EXPECT_FALSE(document.readObject("parentWindow").isEmpty());  // a member of another compatibility script
  }
  const std::string log = capture.text();
  const std::string line = "chromium: a compatibility script did not load, its members are missing: "
                           "control_range.js: HTMLCanvasElement is not defined\n";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log.substr(0, 2000);
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log.substr(0, 2000);
}

TEST_F(Faults, ACallPastItsDeadlineFailsLikeAnyFailedCall) {
  fx().browser().setCallTimeout(300);
  auto start = Clock::now();
  Variant result = window_.invokeVariant("spin", {Variant(int32_t(2500))});
  auto took = Clock::now() - start;
  EXPECT_TRUE(result.isEmpty());
  EXPECT_EQ(host::lastErrorText(), "call timed out");
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(2000));
  fx().browser().setCallTimeout(10000);
  // Once the page is free again it answers, and the late answer did no harm.
  EXPECT_EQ(window_.invokeVariant("spin", {Variant(int32_t(1))}).toText(), std::optional<std::string>("done"));
}

TEST_F(Faults, TheBrowserKilledDuringACallFailsItAtOnceAndStartsAgain) {
  pid_t pid = fx().browser().processId();
  ASSERT_GT(pid, 0);
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
  });
  auto start = Clock::now();
  Variant result = window_.invokeVariant("spin", {Variant(int32_t(8000))});
  auto took = Clock::now() - start;
  killer.join();
  EXPECT_TRUE(result.isEmpty());
  EXPECT_LT(took, std::chrono::seconds(5));  // not the 8 s spin, nor the 10 s deadline
  EXPECT_TRUE(document_.isEmpty());
  EXPECT_TRUE(window_.isEmpty());
  EXPECT_NE(control_->browserReadyState(), 4);
  EXPECT_EQ(document_.readText("title"), "");
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));

  // Reading the ready state starts the browser again, and the control goes
  // back to the page it showed.
  ASSERT_TRUE(fx().waitForComplete(*control_));
  EXPECT_NE(fx().browser().processId(), pid);
  ObjectHolder fresh;
  control_->browserDocument(fresh);
  EXPECT_EQ(fresh.readText("title"), "faults");
  EXPECT_TRUE(document_.isEmpty());  // old holders stay empty
}

TEST_F(Faults, ACrashedRendererMakesHoldersEmptyAndTheControlRecovers) {
  control_->browserNavigate("chrome://crash");
  ASSERT_TRUE(fx().waitUntil([&] { return document_.isEmpty(); }, 15000));
  EXPECT_NE(control_->browserReadyState(), 4);
  EXPECT_EQ(document_.readText("title"), "");
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/faults.html")));
  ObjectHolder fresh;
  control_->browserDocument(fresh);
  EXPECT_EQ(fresh.readText("title"), "faults");
}

TEST_F(Faults, ReleasedObjectsLeaveNoRemoteObjectsInThePage) {
  auto* remote = dynamic_cast<host::chromium::RemoteObject*>(document_.get());
  ASSERT_NE(remote, nullptr);
  auto context = remote->context();
  host::Result<int> before = host::chromium::liveHandleCount(context);
  ASSERT_TRUE(before.ok());
  for (int i = 0; i < 3000; ++i) {
    ObjectHolder body = document_.readObject("body");
    ASSERT_FALSE(body.isEmpty());
    body.clear();
  }
  {
    ObjectHolder kept = document_.readObject("body");
    ObjectHolder copy = kept;  // copies share one remote object
    EXPECT_EQ(host::chromium::liveHandleCount(context).value, before.value + 1);
  }
  EXPECT_EQ(host::chromium::liveHandleCount(context).value, before.value);

  // The items of a collection, listed at once: released one by one, with
  // holes, all together, and beside a later listing of the same items.
  ObjectHolder body = document_.readObject("body");
  std::string spans;
  for (int i = 0; i < 500; ++i) spans += "<span>" + std::to_string(i) + "</span>";
  body.invoke("insertAdjacentHTML", {"beforeend", spans});
  ObjectHolder collection = document_.invokeObject("getElementsByTagName", {"span"});
  int base = host::chromium::liveHandleCount(context).value;
  std::vector<ObjectHolder> first = collection.get()->items(500);
  std::vector<ObjectHolder> second = collection.get()->items(500);
  EXPECT_EQ(host::chromium::liveHandleCount(context).value, base + 1000);
  for (size_t i = 1; i < first.size(); i += 2) first[i].clear();
  EXPECT_EQ(host::chromium::liveHandleCount(context).value, base + 750);
  std::vector<ObjectHolder> evens;
  for (size_t i = 0; i < first.size(); i += 2) evens.push_back(first[i]);
  std::vector<host::Result<host::Variant>> texts = evens[0].get()->readEach(evens, "innerText");
  ASSERT_EQ(texts.size(), 250u);
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(texts[k].value.textValue(), std::to_string(2 * k)) << k;
  second = {};
  EXPECT_EQ(host::chromium::liveHandleCount(context).value, base + 250);
  EXPECT_EQ(evens.back().readText("innerText"), "498");
  first = {};
  evens = {};
  EXPECT_EQ(host::chromium::liveHandleCount(context).value, base);
  // Holders of a page that went away release nothing and break nothing.
  ObjectHolder stale = document_.readObject("body");
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/faults.html")));
  stale.clear();
}

TEST_F(Faults, TenMegabytesOfInnerHtmlReadBackByteExact) {
  // Chinese, an emoji outside GBK, and ASCII, about 10 MB of UTF-8 (in a
  // hidden element: laying out 400,000 paragraphs would take the page long).
  // Parsing it takes a busy two-core machine more than the usual deadline.
  fx().browser().setCallTimeout(60000);
  std::string unit = base::ansi("<p>中文字符 text 😀</p>");
  size_t unitBytes = base::ansiToUtf8(unit).size();
  std::string html;
  for (size_t utf8Bytes = 0; utf8Bytes < 10 * 1024 * 1024; utf8Bytes += unitBytes) html += unit;
  ObjectHolder big = document_.invokeObject("getElementById", {"big"});
  ASSERT_TRUE(big.writeProperty("innerHTML", Variant(html)));
  std::string back = big.readText("innerHTML");
  EXPECT_EQ(back.size(), html.size());
  EXPECT_TRUE(back == html);
  EXPECT_GE(base::ansiToUtf8(back).size(), 10u * 1024 * 1024);
}

// How long the read takes against the agent's call deadline is a figure of
// automation_bench --body-mb 50 (about 2 s on two idle cores, 4 s on two
// busy ones, where the deadline of 5 s is not a safe bound for a test).
TEST_F(Faults, FiftyMegabytesOfBodyReadWholeAndByteExact) {
  // The page builds its body itself (hidden, so that it is not laid out):
  // numbered paragraphs of Chinese, ASCII and a character outside GBK.
  fx().server().addPage("/big_body.html", "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>");
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/big_body.html")));
  control_->browserDocument(document_);
  window_ = document_.readObject("parentWindow");
  constexpr int kParagraphs = 560000;  // about 50 MB of UTF-8
  // Building and reading it take a busy machine more than the usual deadline.
  fx().browser().setCallTimeout(60000);
  window_.invoke("eval", {base::ansi("var parts = []; for (var i = 0; i < " + std::to_string(kParagraphs) +
                                     "; i++) parts.push('<p>' + i + ' 中文字符中文字符中文字符中文字符中文字符中文字符 text 😀</p>');"
                                     "document.body.innerHTML = '<div hidden=\"\">' + parts.join('') + '</div>';"
                                     "parts = null;")});
  ASSERT_EQ(host::lastErrorText(), "");
  std::string expected = "<div hidden=\"\">";
  const std::string tail = base::ansi(" 中文字符中文字符中文字符中文字符中文字符中文字符 text 😀</p>");
  for (int i = 0; i < kParagraphs; ++i) expected += "<p>" + std::to_string(i) + tail;
  expected += "</div>";

  ObjectHolder body = document_.readObject("body");
  std::string html = body.readText("innerHTML");
  EXPECT_EQ(host::lastErrorText(), "");
  EXPECT_EQ(html.size(), expected.size());
  EXPECT_TRUE(html == expected);
  EXPECT_GE(base::ansiToUtf8(html).size(), 50u * 1000 * 1000);
  // A read the page cannot answer in time fails and gives nothing, never a
  // part of the text; its late answer does not spoil the next read.
  html.clear();
  fx().browser().setCallTimeout(1);
  EXPECT_EQ(body.readText("innerHTML"), "");
  EXPECT_EQ(host::lastErrorText(), "call timed out");
  fx().browser().setCallTimeout(60000);
  EXPECT_TRUE(body.readText("innerHTML") == expected);
  EXPECT_EQ(host::lastErrorText(), "");
}

TEST_F(Faults, JunkInputDoesNoHarm) {
  ObjectHolder empty;
  for (const char* name : {"", " ", "no such member", "__proto__", "constructor", "0", "\x80\x81"}) {
    document_.readText(name);
    document_.readObject(name, Variant(1.0));
    document_.writeProperty(name, Variant(1.0));
    document_.invoke(name, {Variant(empty)});
    document_.invokeBool(name, Variant("x"), Variant(2.0));
    empty.readText(name);
  }
  // Calling a property that is no function, and a function with wrong types.
  EXPECT_EQ(document_.invokeVariant("title", {"x"}).toText(), std::optional<std::string>("faults"));
  document_.invoke("getElementById", {Variant(window_), Variant(true), Variant(-1.5)});
  document_.invoke("createElement", {""});
  EXPECT_NE(host::lastErrorText(), "");
  EXPECT_EQ(document_.readText("title"), "faults");
}

}  // namespace
