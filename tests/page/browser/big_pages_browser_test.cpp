// Pages too big or too busy for one call: a scan in several batches, each
// inside the deadline, and a page whose main thread is held longer than the
// deadline, which is not readable until it is free.
#include <algorithm>
#include <vector>

#include "browser_page.h"
#include "base/codepage.h"

namespace page::browser_testing {
namespace {

// `links` links in list items, the last one "下一页 >"; `script` in the head.
std::string listingPage(int links, const std::string& script) {
  std::string html = "<!doctype html><html><head><meta charset='utf-8'><script>" + script + "</script></head><body><ul>";
  for (int i = 1; i < links; ++i) html += "<li><a href='/p/" + std::to_string(i) + "'>" + std::to_string(i) + "</a></li>";
  return html + base::ansiToUtf8(base::ansi("<li><a id='next' href='/p/next'>下一页 &gt;</a></li></ul></body></html>"));
}

class BigPages : public BrowserPage {
 protected:
  void TearDown() override {
    fx().browser().setCallTimeout(kFixtureDeadlineMs);
    BrowserPage::TearDown();
  }
  static constexpr int kFixtureDeadlineMs = 10000;
  const std::string query_ = base::ansi("?innerText=下一页");
};

TEST_F(BigPages, AScanInSeveralBatchesFindsTheLastElementAlsoWhenOneBatchWouldOutlastTheDeadline) {
  fx().server().addPage("/many_links.html", listingPage(20000, ""));
  // Loading 20,000 links can take a busy two-core machine more than 20 s.
  ASSERT_TRUE(open("/many_links.html", 90000));
  host::ObjectHolder found;
  ASSERT_TRUE(driver_->findElement(query_, found, "a")) << host::lastErrorText();
  EXPECT_EQ(found.readText("id"), "next");

  // A property that holds the page 2 ms a read: the 1,500 of them take 3 s,
  // more than the deadline here. Each batch works a fifth of the deadline,
  // which leaves a busy machine ample time for the round trip.
  fx().server().addPage("/slow_links.html",
                        listingPage(1500,
                                    "Object.defineProperty(HTMLAnchorElement.prototype, 'slowText', {get: function () {"
                                    "  var end = performance.now() + 2; while (performance.now() < end) {}"
                                    "  return this.textContent; }});"));
  ASSERT_TRUE(open("/slow_links.html"));
  fx().browser().setCallTimeout(2000);
  ASSERT_TRUE(driver_->findElement(base::ansi("?slowText=下一页"), found, "a")) << host::lastErrorText();
  EXPECT_EQ(host::lastErrorText(), "");
  EXPECT_EQ(found.readText("id"), "next");
}

TEST_F(BigPages, EveryMatchIndexIsFoundWhereverTheFirstReadsStop) {
  // Matches at both ends and on both sides of the first batch's end; the
  // reads that list the candidates stop once as many may match as the index
  // needs, later batches go on from there.
  const std::vector<int> matches = {0, 1023, 1024, 2999};
  std::string html = "<!doctype html><html><head><meta charset='utf-8'></head><body>";
  for (int i = 0; i < 3000; ++i) {
    bool match = std::find(matches.begin(), matches.end(), i) != matches.end();
    html += "<a id='l" + std::to_string(i) + "'>" + (match ? base::ansiToUtf8(base::ansi("下一页")) : "x") + "</a>";
  }
  fx().server().addPage("/matches.html", html + "</body></html>");
  ASSERT_TRUE(open("/matches.html"));
  for (bool cold : {true, false}) {
    for (int index = 0; index <= static_cast<int>(matches.size()); ++index) {
      SCOPED_TRACE((cold ? "cold, index " : "cached, index ") + std::to_string(index));
      if (cold) driver_->clearElementCaches();
      host::ObjectHolder found;
      bool exists = index < static_cast<int>(matches.size());
      EXPECT_EQ(driver_->findElement(query_, found, "a", index), exists);
      EXPECT_EQ(found.isEmpty() ? "" : found.readText("id"),
                exists ? "l" + std::to_string(matches[static_cast<size_t>(index)]) : "");
    }
  }
}

TEST_F(BigPages, AHighlightThatOutlastsOneCallMarksWhatOneCallMarks) {
  // Five occurrences a paragraph: in capitals, across an element, side by
  // side, at the end. On the second page the clock the bridge takes from the
  // page moves 50 ms at every look, so each call runs out of time after a
  // few dozen occurrences and the range goes on in the calls after it.
  std::string body = "<body>";
  for (int i = 0; i < 400; ++i) body += "<p>Word <b>wo</b>rd, a wordword and WORD</p>";
  body += "</body></html>";
  fx().server().addPage("/words.html", "<!doctype html><html><head><meta charset='utf-8'></head>" + body);
  fx().server().addPage("/words_fast_clock.html",
                        "<!doctype html><html><head><meta charset='utf-8'><script>"
                        "Date.now = (function () { var t = 0; return function () { return t += 50; }; })();"
                        "</script></head>" + body);
  std::string marked[2];
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(open(pass == 0 ? "/words.html" : "/words_fast_clock.html"));
    driver_->highlightText("word", "1", "2");
    EXPECT_EQ(host::lastErrorText(), "");
    marked[pass] = document().readObject("body").readText("innerHTML");
  }
  size_t marks = 0;
  for (size_t at = marked[1].find("<font"); at != std::string::npos; at = marked[1].find("<font", at + 1)) ++marks;
  EXPECT_EQ(marks, 5u * 400);
  EXPECT_TRUE(marked[0] == marked[1]);
}

TEST_F(BigPages, APageBusyPastTheDeadlineIsNotReadableUntilItIsFreeAgain) {
  fx().server().addPage("/busy.html", listingPage(300, "window.spin = function (ms) {"
                                                       "  var end = Date.now() + ms; while (Date.now() < end) {} };"));
  ASSERT_TRUE(fx().navigateAndWait(*control_, fx().url("/busy.html")));
  fx().browser().setCallTimeout(1000);
  // The page holds its main thread 5 s, from before anything else reaches it.
  control_->post("Runtime.evaluate", {{"expression", "spin(5000)"}});
  // Binding asks nothing of the page.
  EXPECT_TRUE(driver_->bindToWindow(controlWindow_));
  // Not readable is a failure, never an answer.
  host::ObjectHolder found;
  EXPECT_FALSE(driver_->findElement(query_, found, "a"));
  EXPECT_EQ(host::lastErrorText(), "call timed out");
  EXPECT_EQ(driver_->getBodyHtml(1), "");
  EXPECT_EQ(host::lastErrorText(), "call timed out");
  // Free again, the page is read, its candidate lists afresh.
  ASSERT_TRUE(fx().waitUntil([&] { return driver_->findElement(query_, found, "a"); }, 15000));
  EXPECT_EQ(found.readText("id"), "next");
  EXPECT_NE(driver_->getBodyHtml(1).find("next"), std::string::npos);
  EXPECT_EQ(host::lastErrorText(), "");
}

}  // namespace
}  // namespace page::browser_testing
