// Document-level operations on in-memory pages: the waits on the simulated
// clock, bodies and documents by index, scrolling.
#include <functional>

#include <gtest/gtest.h>

#include "fake_dom.h"
#include "base/codepage.h"
#include "page/page_driver.h"
#include "toolkit_desktop.h"

namespace page {
namespace {

using host::sim::MemoryObject;
using testing::FakeDocument;
using testing::ToolkitDesktop;

// Gives the document a root element whose "outerHTML" is `html`; the root.
std::shared_ptr<MemoryObject> giveRoot(FakeDocument& document, std::string html) {
  // The document holds the root through an ObjectHolder while the caller keeps the shared pointer,
  // so both see one object. A test can therefore count the driver's reads of "outerHTML" or
  // replace the markup after binding.
  auto root = MemoryObject::create();
  root->set("outerHTML", std::move(html));
  document.object()->set("documentElement", host::ObjectHolder(root));
  return root;
}

// Members are initialised in declaration order: the roots are hung on `top` and `frame`, and the
// driver is built on `desktop`, so those must stay declared before them.
struct WaitPage {
  ToolkitDesktop desktop;
  FakeDocument top, frame;
  std::shared_ptr<MemoryObject> topRoot = giveRoot(top, "<html><body>hello world</body></html>");
  std::shared_ptr<MemoryObject> frameRoot = giveRoot(frame, "<html><body>inner Frame text</body></html>");
  PageDriver driver{desktop};
  WaitPage() {
    // The frame is attached before the driver is bound, so the whole document tree is in place for
    // its first lookup.
    top.addFrame(frame);
    driver.bindToWindow(desktop.addRenderingWindow(top.holder()));
  }
  // Sums over both documents, so 0 means that no text search reached either of them.
  int rootReads() const { return topRoot->readCount("outerHTML") + frameRoot->readCount("outerHTML"); }
};

// "hello" stands in the top document, so false can only come from testing the timeout before the
// first pass: at 0 ms elapsed, 0 < 0 does not hold. INT32_MIN catches a conversion to unsigned,
// which would turn it into 2147483648 ms and let a pass start.
TEST(WaitForText, TimeoutZeroOrBelowReadsNothing) {
  for (int timeout : {0, -1, INT32_MIN}) {
    WaitPage page;
    EXPECT_FALSE(page.driver.waitForText("hello", timeout));
    EXPECT_EQ(page.rootReads(), 0);
    EXPECT_TRUE(page.desktop.sleeps.empty());
  }
}

TEST(WaitForText, FindsInAnyDocumentOfTheListCaseSensitively) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"hello", true}, {"Frame text", true},  // only in the frame's document
      {"", true},                             // empty: found at once in a non-empty document
      {"HELLO", false}, {"frame text", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WaitPage page;
    EXPECT_EQ(page.driver.waitForText(c.text, 1000), c.found);
    // A hit without any sleep shows that the frame's text is found in the same pass as the top
    // document's, not one document per pass.
    if (c.found) {
      EXPECT_TRUE(page.desktop.sleeps.empty());
    }
  }
}

TEST(WaitForText, MatchesStartOnlyAtCharacterBoundaries) {
  WaitPage page;
  // "丂" is 0x81 0x40 in the code page: its second byte alone reads "@".
  page.topRoot->set("outerHTML", "<p>" + base::ansi("丂") + "</p>");
  // The frame is emptied so that only the top document can decide the result.
  page.frameRoot->set("outerHTML", "");
  // A plain byte search would find 0x40 inside the two-byte character. The timeout of 1 ms allows
  // exactly one pass.
  EXPECT_FALSE(page.driver.waitForText("@", 1));
  // The whole character does match, which proves that the false above is not due to unreadable
  // markup.
  EXPECT_TRUE(page.driver.waitForText(base::ansi("丂"), 1));
}

// With 301 ms, passes start at 0 and 300 and none at 600. With 900 ms they start at 0, 300 and
// 600, because 900 < 900 fails. The 17 passes without a timeout run from 0 to 4800, which places
// the default above 4800 and at most at 5100.
TEST(WaitForText, PollsEvery300MsUntilTheTimeoutAndTestsItBeforeEachPass) {
  struct Case {
    std::optional<int> timeout;
    int passes;
  };
  // Passes start at 0, 300, 600, ...; one starts while elapsed < timeout.
  const Case cases[] = {{{}, 17}, {300, 1}, {301, 2}, {1, 1}, {900, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout.value_or(-1));
    WaitPage page;
    EXPECT_FALSE(page.driver.waitForText("absent", c.timeout));
    EXPECT_EQ(page.topRoot->readCount("outerHTML"), c.passes);
    // A sleep follows each failed pass, the last one included, and is not shortened to the time
    // left: 301 ms ends at 600 on the clock. The parentheses select the vector's count-and-value
    // constructor.
    EXPECT_EQ(page.desktop.sleeps, std::vector<int>(static_cast<size_t>(c.passes), 300));
    EXPECT_EQ(page.desktop.eventPasses, 0);  // sleeping dispatches nothing
  }
}

TEST(WaitForText, TextThatAppearsLaterIsFoundOnALaterPass) {
  WaitPage page;
  auto changing = MemoryObject::create();
  // The root is exchanged after binding, so the driver has to fetch "documentElement" again
  // instead of keeping the first root.
  page.top.object()->set("documentElement", host::ObjectHolder(changing));
  // Registering "outerHTML" as a method makes each read run this code, so the markup can depend on
  // the simulated clock.
  changing->method("outerHTML", [&](std::span<const host::Variant>) -> host::Result<host::Variant> {
    return host::Variant(page.desktop.now >= 600 ? "<p>ready</p>" : "<p>wait</p>");
  });
  EXPECT_TRUE(page.driver.waitForText("ready"));
  // The passes at 0 and 300 see "wait", the one at 600 sees "ready", and the clock stays there
  // because no sleep follows a hit.
  EXPECT_EQ(page.desktop.now, 600u);
}

TEST(WaitForText, ClockWrapAroundCountsTheUnsignedDifference) {
  WaitPage page;
  // The start lies 256 ms before the wrap, so the second pass runs at clock 44. The unsigned
  // difference 44 - 0xFFFFFF00 is still 300, which gives passes at 0, 300, 600 and 900 elapsed.
  // Comparing the clock with a precomputed end time would miscount here.
  page.desktop.now = 0xFFFFFF00u;  // wraps during the wait
  EXPECT_FALSE(page.driver.waitForText("absent", 1000));
  EXPECT_EQ(page.topRoot->readCount("outerHTML"), 4);
}

// Empty text would be found in any non-empty document, so false means there was no document to
// search. Neither call passes a timeout, and still neither sleeps through the default one.
TEST(WaitForText, NothingBoundGivesFalseAtOnce) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  EXPECT_FALSE(driver.waitForText(""));
  EXPECT_FALSE(driver.waitForDocumentComplete());
  EXPECT_TRUE(desktop.sleeps.empty());
}

TEST(Waits, APageReplacedDuringTheWaitIsBoundAgainFromTheWindow) {
  struct Case {
    const char* name;
    std::function<bool(PageDriver&)> wait;
  };
  const Case cases[] = {
      {"waitForText", [](PageDriver& d) { return d.waitForText("replacement", 2000); }},
      {"waitForDocumentComplete", [](PageDriver& d) { return d.waitForDocumentComplete(2000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitDesktop desktop;
    FakeDocument oldPage, newPage;
    giveRoot(oldPage, "<p>old</p>");
    giveRoot(newPage, "<p>replacement</p>");
    oldPage.object()->set("readyState", "loading");
    newPage.object()->set("readyState", "complete");
    // The window's callback captures this holder by reference, so the window gives whichever page
    // is held at the moment it is asked.
    host::ObjectHolder shown = oldPage.holder();
    PageDriver driver(desktop);
    ASSERT_TRUE(driver.bindToWindow(desktop.addRenderingWindow([&] { return shown; })));
    // Runs after each simulated sleep. The clock reads exactly 600 only once, after the second
    // sleep, so the swap happens once and both of its halves are done before the next pass looks.
    desktop.afterSleep = [&] {
      if (desktop.now != 600) return;
      oldPage.object()->setAlive(false);  // its page is gone
      shown = newPage.holder();
    };
    EXPECT_TRUE(c.wait(driver));
    // The pass at 600 already succeeds, so finding the dead document, binding again and testing
    // the new one take place within a single pass.
    EXPECT_EQ(desktop.now, 600u);
    EXPECT_TRUE(driver.boundDocument().sameObject(newPage.holder()));
  }
}

TEST(WaitForDocumentComplete, ReadsTheBoundDocumentUntilComplete) {
  {
    WaitPage page;
    page.top.object()->set("readyState", "complete");
    EXPECT_TRUE(page.driver.waitForDocumentComplete());
    EXPECT_TRUE(page.desktop.sleeps.empty());
    // The page is complete, yet a timeout of 0 gives false: as with the text wait, the time is
    // tested before the page is read.
    EXPECT_FALSE(page.driver.waitForDocumentComplete(0));
  }
  WaitPage page;
  // The state is computed on each read: "interactive" from 0 to 900, "complete" at 1200, where the
  // wait must stop.
  page.top.object()->method("readyState", [&](std::span<const host::Variant>) -> host::Result<host::Variant> {
    return host::Variant(page.desktop.now >= 1200 ? "complete" : "interactive");
  });
  EXPECT_TRUE(page.driver.waitForDocumentComplete(2000));
  EXPECT_EQ(page.desktop.now, 1200u);
}

TEST(WaitForDocumentComplete, GivesUpAtTheTimeoutWithoutTheDocumentList) {
  WaitPage page;
  page.top.object()->set("readyState", "Complete");  // exact bytes only
  EXPECT_FALSE(page.driver.waitForDocumentComplete());
  // The same 17 passes as a text wait without a timeout, so both waits share the default and the
  // interval.
  EXPECT_EQ(page.top.object()->readCount("readyState"), 17);
  // Not reading "frames" shows that this wait looks at the bound document alone and does not walk
  // the tree.
  EXPECT_EQ(page.top.object()->readCount("frames"), 0);
}

TEST(DocumentLists, BodiesAndDocumentsByIndexFromOne) {
  WaitPage page;
  auto body = page.top.add("body", {{"innerHTML", "top body"}});
  page.frame.add("body", {{"innerHTML", "frame body"}});
  PageDriver& driver = page.driver;
  // The frame's body is reached through the document's frames and again as a
  // document of the list.
  EXPECT_EQ(driver.getBodyCount(), 3);
  EXPECT_EQ(driver.getBodyHtml(1), "top body");
  EXPECT_EQ(driver.getBodyHtml(2), "frame body");
  // With three bodies, 4 is the first index past the end. INT32_MIN would overflow if 1 were
  // subtracted from it before the range check.
  for (int index : {0, -1, 4, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(driver.getBodyHtml(index), "");
    EXPECT_FALSE(driver.setBodyHtml(index, "x"));
  }
  // The rejected indexes must not fall back to the first body.
  EXPECT_EQ(body->writeCount("innerHTML"), 0);
  EXPECT_TRUE(driver.setBodyHtml(1, "<p>new</p>"));
  EXPECT_EQ(body->value("innerHTML"), host::Variant("<p>new</p>"));
  EXPECT_EQ(driver.getDocumentHtml(1), page.topRoot->value("outerHTML").textValue());
  EXPECT_EQ(driver.getDocumentHtml(2), page.frameRoot->value("outerHTML").textValue());
  // The document list has two entries, so 3 is out of range here although it is a valid body
  // index.
  for (int index : {0, -1, 3, INT32_MIN}) EXPECT_EQ(driver.getDocumentHtml(index), "");
}

TEST(DocumentWrites, WriteDocumentHandsTheTextToTheDocumentsWrite) {
  WaitPage page;
  std::vector<std::string> written;
  page.top.object()->method("write", [&](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    // An argument that has no text form is recorded as "?", so a wrong type shows up in the
    // comparison instead of being dropped.
    for (const host::Variant& a : args) written.push_back(a.toText().value_or("?"));
    return host::Variant();
  });
  const std::string text = "<p>" + base::ansi("中文") + "</p>";
  page.driver.writeDocument(text);
  // One entry means one call with one argument, and the two-byte characters arrive with their
  // bytes unchanged.
  EXPECT_EQ(written, std::vector<std::string>{text});
}

TEST(DocumentWrites, NavigateAsksTheWindowAndEmptiesTheCaches) {
  WaitPage page;
  page.top.add("div");
  auto window = MemoryObject::create();
  std::vector<std::string> asked;
  window->method("navigate", [&](std::span<const host::Variant> args) -> host::Result<host::Variant> {
    for (const host::Variant& a : args) asked.push_back(a.toText().value_or("?"));
    return host::Variant();
  });
  // The driver reaches the window through the document's "parentWindow", so the fake has to be
  // hung there.
  page.top.object()->set("parentWindow", host::ObjectHolder(window));
  PageDriver& driver = page.driver;
  EXPECT_EQ(driver.countDivs(), 1);
  EXPECT_EQ(driver.countDivs(), 1);  // from the cache
  const size_t collected = page.top.tagsAsked().size();
  driver.navigate("http://a.test/next");
  EXPECT_EQ(asked, std::vector<std::string>{"http://a.test/next"});
  // The fake page is not actually replaced, so the count stays 1, and only the log of collected
  // tags tells a fresh lookup from a cached one.
  EXPECT_EQ(driver.countDivs(), 1);
  EXPECT_EQ(page.top.tagsAsked().size(), collected + 1);  // collected afresh
}

TEST(Scrolling, DirectionSelectsTheRootProperty) {
  WaitPage page;
  page.topRoot->set("scrollTop", 100.0).set("scrollLeft", 10.0);
  PageDriver& driver = page.driver;
  // Without a direction the scroll is vertical: 100 + 50 gives 150, written as a 32-bit integer
  // although the property held a double.
  driver.scrollBy(50);
  EXPECT_EQ(page.topRoot->value("scrollTop"), host::Variant(int32_t{150}));
  driver.scrollBy(-5, 1);
  EXPECT_EQ(page.topRoot->value("scrollLeft"), host::Variant(int32_t{5}));
  // Baseline for the unknown directions below, which must neither read nor write either property.
  int readsBefore = page.topRoot->readCount("scrollTop") + page.topRoot->readCount("scrollLeft");
  for (int direction : {2, -1}) driver.scrollBy(50, direction);
  EXPECT_EQ(page.topRoot->readCount("scrollTop") + page.topRoot->readCount("scrollLeft"), readsBefore);
  EXPECT_EQ(page.topRoot->writeCount("scrollTop"), 1);
  EXPECT_EQ(page.topRoot->writeCount("scrollLeft"), 1);

  EXPECT_EQ(driver.verticalScrollPosition(), 150);
  EXPECT_EQ(page.topRoot->writeCount("scrollTop"), 1);  // reading only
  // A given 0 counts as a position and is not taken for an omitted argument, which would have
  // returned 150.
  EXPECT_EQ(driver.verticalScrollPosition(0), 0);
  EXPECT_EQ(driver.horizontalScrollPosition(7), 7);
}

}  // namespace
}  // namespace page

namespace page {
namespace {

// Nothing bound: every operation gives its failure value and nothing crashes.
TEST(UnboundDriver, EveryOperationGivesItsFailureValue) {
  ToolkitDesktop desktop;
  PageDriver driver(desktop);
  host::ObjectHolder none;
  EXPECT_EQ(driver.getDomain(), "");
  EXPECT_EQ(driver.getLocation(), "");
  driver.navigate("http://a.test/");
  EXPECT_FALSE(driver.setBodyHtml(1, "x"));
  EXPECT_EQ(driver.getBodyHtml(1), "");
  EXPECT_EQ(driver.getBodyCount(), 0);
  driver.scrollBy(10);
  // The given 5 is not echoed back, whereas a bound driver returns the position it was given.
  EXPECT_EQ(driver.verticalScrollPosition(5), 0);
  EXPECT_EQ(driver.horizontalScrollPosition(), 0);
  EXPECT_EQ(driver.getPageText(), "");
  EXPECT_EQ(driver.getPageHtml(), "");
  driver.setCookie("a=b");
  EXPECT_EQ(driver.getCookie(), "");
  EXPECT_EQ(driver.getDocumentHtml(1), "");
  EXPECT_EQ(driver.getTitle(), "");
  EXPECT_EQ(driver.getCharset(), "");
  // Starting from -1 proves that the call writes both outputs even without a document.
  int height = -1, width = -1;
  driver.getScrollSize(height, width);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(width, 0);
  driver.writeDocument("x");
  driver.suppressDialogs();
  driver.executeScript("x");
  EXPECT_EQ(driver.evaluateScript("1+1"), "");
  EXPECT_FALSE(driver.fireEvent(none, "onclick"));
  driver.hideScrollBars();
  driver.highlightText("x", "1", "2", true);
  EXPECT_TRUE(driver.copyImage("id=x").empty());
  EXPECT_TRUE(driver.elementAtPoint(1, 1).isEmpty());
  EXPECT_FALSE(driver.clickAtQuery("id=x", ""));
  // Adding such offsets to a position could overflow, but an empty element must end the call
  // before any message is sent.
  driver.clickAtElement(none, INT32_MAX, INT32_MIN);
  EXPECT_EQ(driver.absoluteLeft(none), 0);
  EXPECT_FALSE(driver.setInputChecked("id=x", true));
  EXPECT_FALSE(driver.getCheckedState("id=x"));
  host::ObjectHolder found;
  EXPECT_FALSE(driver.findSelect("id=x", found));
  EXPECT_FALSE(driver.findTable("id=x", found));
  EXPECT_EQ(driver.getOptionText(none, "1"), "");
  EXPECT_FALSE(driver.setOptionValue(none, "x", "y"));
  EXPECT_EQ(driver.getSelectedIndex(none), 0);
  EXPECT_EQ(driver.getSelectText(none), "");
  EXPECT_EQ(driver.getTableCellHtml(none, 1, 1), "");
  EXPECT_FALSE(driver.setTableCellHtml(none, 1, 1, "x"));
  EXPECT_FALSE(driver.waitForText("x", 1000));
  EXPECT_FALSE(driver.waitForDocumentComplete(1000));
  // Both waits were given 1000 ms and still returned without sleeping.
  EXPECT_TRUE(desktop.sleeps.empty());
  EXPECT_TRUE(desktop.messages.empty());
  EXPECT_EQ(desktop.clipboard_.uses, 0);
}

}  // namespace
}  // namespace page
