// findElement, its two caches and the candidate lists, on in-memory pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fake_desktop.h"
#include "fake_dom.h"
#include "base/codepage.h"
#include "page/page_driver.h"

namespace page {
namespace {

using base::ansi;
using testing::FakeDesktop;
using testing::FakeDocument;
using testing::FrameAccess;

// A page whose elements carry a "key" naming them for the checks.
struct QueryPage {
  // The order of the members matters: the driver is given the desktop, so it is built after it and
  // destroyed before it.
  FakeDesktop desktop;
  FakeDocument page, frame;
  PageDriver driver{desktop};
  QueryPage() {
    page.add("div", {{"key", "div0"}, {"id", "first"}, {"className", "primary BTN-large"}});
    page.add("a", {{"key", "a0"}, {"id", "prev"}, {"innerText", ansi("上一页")}, {"href", "/p/1"}});
    page.add("div", {{"key", "div1"}, {"id", ""}, {"title", "abcd"}});
    page.add("a", {{"key", "a1"}, {"id", "next"}, {"innerText", ansi("去 下一页 >")}, {"href", "/p/3"}});
    page.add("input", {{"key", "input0"}, {"id", "q"}, {"name", "q=1"}, {"value", "x"}});
    page.add("div", {{"key", "div2"}, {"id", "J_SUBMITQUICK"}, {"title", "ABCD"}});
    page.add("span", {{"key", "span0"}, {"id", "J_SubmitQuick"}});
    frame.add("a", {{"key", "frameA"}, {"id", "inFrame"}, {"innerText", ansi("下一页")}});
    // The frame's window refuses "document", so frameA can be reached only through the browser
    // service.
    page.addFrame(frame, FrameAccess::kCrossSite);
    driver.bindToWindow(1, page.holder());
    testing::resetLastOutcome();
  }
};

// Gives "" for a holder without an in-memory object and "?" for an object whose key does not read
// as text, so such an object is not taken for "nothing found".
std::string keyOf(const host::ObjectHolder& element) {
  auto* object = testing::memoryObject(element);
  return object ? object->value("key").toText().value_or("?") : "";
}

TEST(FindElement, QueryForms) {
  struct Case {
    std::string query;
    std::optional<std::string_view> tag;
    std::optional<int> index;
    std::string expected;  // "" when nothing is found
  };
  // Positions count from 0 in document order: div0, a0, div1, a1, so "3" is a1, while "1" with tag
  // "a" counts among a0 and a1 only. The named item compares exactly, so "id=J_SubmitQuick" finds
  // span0; among the div elements it has no answer, and the scan then accepts J_SUBMITQUICK in
  // div2. "title=abcd[1]" passes over div1 and takes div2, whose title differs only in case.
  const Case cases[] = {
      {"id=first", {}, {}, "div0"},
      {"id=J_SubmitQuick", {}, {}, "span0"},            // the named item, exact
      {"id=J_SubmitQuick", "div", {}, "div2"},          // the scan ignores case
      {ansi("?innerText=下一页"), "a", {}, "a1"},       // text around the words
      {ansi("?innerText=下一页[1]"), "a", {}, "frameA"},  // the frame's document comes later
      {ansi("?innerText=页"), "a", -1, "a0"},           // a negative index takes the first
      {ansi("?innerText=下一页"), "a", 5, ""},          // fewer matches than the index
      {"class=btn", {}, {}, "div0"},                    // containment, any case
      {"CLASSNAME=large", "div", {}, "div0"},
      {"href=P/3", {}, {}, "a1"},
      {"title=abc", {}, {}, ""},                        // equality elsewhere
      {"title=abcd[1]", "div", {}, "div2"},
      {"name=q=1", {}, {}, "input0"},                   // the value holds "="
      {"id=", {}, {}, "div1"},                          // the first empty id
      {"div[1]", {}, {}, "div1"},
      {"div", {}, 2, "div2"},
      {"div[1]", {}, 2, ""},                            // an index argument leaves the brackets
      {"[2]", {}, {}, "div1"},
      {"3", {}, {}, "a1"},
      {"1", "a", {}, "a1"},
      {"\xA3\xB1", "a", {}, "a1"},                      // a full-width digit
      {"3[9]", {}, {}, "a1"},                           // the index does not apply to a position
      {"0", {}, {}, ""},                                // a tag named "0"
      {"99", {}, {}, ""},
      {"-1", {}, {}, ""},
      {"", {}, {}, "div0"},
      {"*", "", 4, "input0"},
      {"span", "", {}, "span0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " tag " + std::string(c.tag.value_or("(none)")) + " index " +
                 (c.index ? std::to_string(*c.index) : "(none)"));
    // Each row starts with a new page, since a cache filled by one query could answer the next.
    QueryPage p;
    host::ObjectHolder found;
    EXPECT_EQ(p.driver.findElement(c.query, found, c.tag, c.index), !c.expected.empty());
    EXPECT_EQ(keyOf(found), c.expected);
    // queryElement answers as findElement does.
    QueryPage q;
    host::ObjectHolder queried;
    EXPECT_EQ(q.driver.queryElement(c.query, queried, c.tag, c.index), !c.expected.empty());
    EXPECT_EQ(keyOf(queried), c.expected);
  }
}

TEST(FindElement, OutIsKeptOnFailureExceptForIdAndName) {
  QueryPage p;
  // The holder starts with the document, so a holder left alone and one that was emptied can be
  // told apart.
  host::ObjectHolder found = p.page.holder();
  EXPECT_FALSE(p.driver.findElement("title=none", found));
  EXPECT_TRUE(found.sameObject(p.page.holder()));
  EXPECT_FALSE(p.driver.findElement("99", found));
  EXPECT_TRUE(found.sameObject(p.page.holder()));
  EXPECT_FALSE(p.driver.findElement("id=none", found));
  EXPECT_TRUE(found.isEmpty());
}

TEST(FindElement, IdAndNameGoThroughTheNamedItemBeforeAnyScan) {
  QueryPage p;
  host::ObjectHolder found;
  ASSERT_TRUE(p.driver.findElement("id=first", found));
  EXPECT_EQ(p.page.itemReads(), 0);  // no candidate list was built
  EXPECT_EQ(p.page.namedItemCalls(), 1);

  // A lookup that answers nothing falls back to the scan.
  p.page.setNamedItemAnswers(false);
  p.frame.setNamedItemAnswers(false);
  // With the named item silent, the scan decides: it ignores case and meets div2 before span0, so
  // the answer differs from the span0 that the exact lookup would give.
  ASSERT_TRUE(p.driver.findElement("id=J_SubmitQuick", found));
  EXPECT_EQ(keyOf(found), "div2");
}

// Both inputs carry the name, so the fake's "namedItem" answers with a collection instead of an
// element. The index then picks from it: [1] gives r1, and no index gives the first, r0.
TEST(FindNamedItem, SeveralAnswersAreNarrowedByTheIndex) {
  FakeDesktop desktop;
  FakeDocument page;
  page.add("input", {{"key", "r0"}, {"name", "radio"}});
  page.add("input", {{"key", "r1"}, {"name", "radio"}});
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  host::ObjectHolder found;
  ASSERT_TRUE(driver.findElement("name=radio[1]", found));
  EXPECT_EQ(keyOf(found), "r1");
  ASSERT_TRUE(driver.findElement("name=radio", found, "input"));
  EXPECT_EQ(keyOf(found), "r0");
}

TEST(FindNamedItem, SelectAsksEveryDocumentAndTheLastAnswerStands) {
  FakeDesktop desktop;
  FakeDocument page, first, second;
  page.addFrame(first);
  page.addFrame(second);
  auto select = page.add("select", {{"key", "top"}, {"name", "s"}});
  select->method("item", [](std::span<const host::Variant>) -> host::Result<host::Variant> {
    auto option = testing::MemoryObject::create();
    option->set("key", "option");
    return host::Variant(host::ObjectHolder(option));
  });
  first.add("select", {{"key", "inFirst"}, {"name", "s"}});
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  // The last document (second) answers nothing, and that answer stands.
  EXPECT_TRUE(driver.findNamedItem("s", "select", 0).isEmpty());
  second.add("select", {{"key", "inSecond"}, {"name", "s"}});
  EXPECT_EQ(keyOf(driver.findNamedItem("s", "select", 0)), "inSecond");
  // Other tags stop at the first document that answers; one element is the
  // answer, whatever its own "item" gives.
  EXPECT_EQ(keyOf(driver.findNamedItem("s", "*", 0)), "top");
  EXPECT_EQ(keyOf(driver.findNamedItem("s", "*", 1)), "top");
  EXPECT_EQ(keyOf(driver.findNamedItem("s", "div", 0)), "");
}

TEST(FindElement, CachesAnswerUntilCleared) {
  struct Case {
    const char* name;
    std::function<void(QueryPage&)> afterFirstSearch;
    // Also decides the expected number of new "tags" requests: two when the caches were dropped,
    // none when they still stand.
    bool seesTheChange;
  };
  // The calls act on the document object, which has neither "click" nor "nothing": the caches are
  // expected to go even when the object has no such method. A property write is expected to keep
  // them.
  const Case cases[] = {
      {"nothing", [](QueryPage&) {}, false},
      {"clearElementCaches", [](QueryPage& p) { p.driver.clearElementCaches(); }, true},
      {"clickElement", [](QueryPage& p) { p.driver.clickElement(p.page.holder()); }, true},
      {"a method the element lacks", [](QueryPage& p) { p.driver.callMethod(p.page.holder(), "nothing"); }, true},
      {"a property write", [](QueryPage& p) { p.driver.propertyText(p.page.holder(), "title", "t"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryPage p;
    host::ObjectHolder found;
    // These two searches fill both caches before the page changes: the first the candidate list,
    // the second the collections asked for named items.
    ASSERT_FALSE(p.driver.findElement("?innerText=new", found, "a"));
    ASSERT_FALSE(p.driver.findElement("id=added", found, "a"));
    p.page.insert(0, "a", {{"key", "added"}, {"id", "added"}, {"innerText", "new"}});
    // Read after both searches, so that only requests made from here on are counted.
    size_t asked = p.page.tagsAsked().size();
    c.afterFirstSearch(p);
    // The candidate list holds the elements it was built from, so a standing cache does not show
    // the inserted one.
    EXPECT_EQ(p.driver.findElement("?innerText=new", found, "a"), c.seesTheChange);
    // The cached collections are the documents' own live ones.
    EXPECT_TRUE(p.driver.findElement("id=added", found, "a"));
    // Each cache asks "tags" once when it is built again.
    EXPECT_EQ(p.page.tagsAsked().size(), asked + (c.seesTheChange ? 2 : 0));
  }
}

TEST(FindElement, ACacheHoldsOneTagAtATime) {
  QueryPage p;
  host::ObjectHolder found;
  ASSERT_TRUE(p.driver.findElement("1", found, "a"));
  ASSERT_FALSE(p.driver.findElement("0", found, "div"));  // a tag named "0": lists that tag
  size_t asked = p.page.tagsAsked().size();
  ASSERT_TRUE(p.driver.findElement("1", found, "a"));
  // The div search replaced the list for "a", so "a" is asked for again; a cache with a place for
  // each tag would leave the count unchanged.
  EXPECT_EQ(p.page.tagsAsked().size(), asked + 1);
  EXPECT_EQ(p.page.tagsAsked().back(), "a");
}

// An open frame gives its document both through "document" and through the browser service, and
// its elements are listed for each: 1 of the page plus 2 times 1 of the frame makes 3.
TEST(FindElement, ElementsOfReachableFramesCountTwice) {
  FakeDesktop desktop;
  FakeDocument page, open;
  page.add("p");
  open.add("p", {{"key", "framed"}});
  page.addFrame(open);
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  EXPECT_EQ(driver.countElements("p"), 3);
  ObjectList list;
  ASSERT_EQ(driver.collectElements("p", list), 3);
  EXPECT_TRUE(list[1].sameObject(list[2]));
}

TEST(FindElement, ScanOutcomeIsThatOfTheLastCandidateRead) {
  FakeDesktop desktop;
  FakeDocument page;
  page.add("a", {{"key", "live"}, {"innerText", "go"}});
  auto gone = page.add("a", {{"innerText", "stop"}});
  // A real window is needed here: binding again shows as one more "WM_HTML_GETOBJECT" message,
  // which the desktop counts.
  host::WindowHandle view = desktop.addRenderingWindow(0, [&] { return page.holder(); });
  PageDriver driver(desktop);
  ASSERT_TRUE(driver.bindToWindow(view));
  // The second element dies only after the binding, so reading it during a scan is what fails.
  gone->setAlive(false);
  host::ObjectHolder found;
  // The match stands before the dead element: reading ahead leaves no trace.
  ASSERT_TRUE(driver.findElement("?innerText=go", found, "a"));
  EXPECT_EQ(host::lastErrorText(), "");
  // A scan that ends on the dead element leaves "empty", so the next lookup
  // binds again.
  EXPECT_FALSE(driver.findElement("?innerText=none", found, "a"));
  EXPECT_EQ(host::lastErrorText(), base::ansi("对象为空"));
  int messages = desktop.getObjectMessages;
  driver.countElements("a");
  EXPECT_EQ(desktop.getObjectMessages, messages + 1);
}

TEST(FindElement, ScanOverManyCandidatesMatchesTheLoop) {
  FakeDesktop desktop;
  FakeDocument page;
  // Matches on both sides of the first batch's end, and in the last element.
  const std::vector<int> matches = {0, 1023, 1024, 2999};
  for (int i = 0; i < 3000; ++i) {
    bool match = std::find(matches.begin(), matches.end(), i) != matches.end();
    page.add("a", {{"key", std::to_string(i)}, {"innerText", match ? ansi("下一页") : "x"}});
  }
  PageDriver driver(desktop);
  driver.bindToWindow(1, page.holder());
  testing::resetLastOutcome();
  // The loop goes one past the last match: indexes 0 to 3 give elements 0, 1023, 1024 and 2999,
  // and index 4 must find nothing.
  for (int index = 0; index <= static_cast<int>(matches.size()); ++index) {
    host::ObjectHolder found;
    bool exists = index < static_cast<int>(matches.size());
    EXPECT_EQ(driver.findElement(ansi("?innerText=下一页"), found, "a", index), exists);
    EXPECT_EQ(keyOf(found), exists ? std::to_string(matches[static_cast<size_t>(index)]) : "");
  }
}

TEST(FindElement, AnyQueryBytesGiveAResult) {
  QueryPage p;
  std::mt19937 random(7);
  // The bytes from 0x81 on can leave a multi-byte character unfinished. The zero byte is appended
  // separately because a string built from a literal ends at the first zero.
  const std::string alphabet = std::string("[]=?-0123 idnamecls.\x81\xA3\xB1") + '\0';
  std::uniform_int_distribution<int> length(0, 16), pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> index(-2, 2);
  for (int run = 0; run < 2000; ++run) {
    std::string query;
    for (int i = length(random); i > 0; --i) query.push_back(alphabet[static_cast<size_t>(pick(random))]);
    host::ObjectHolder found;
    bool ok = p.driver.findElement(query, found, run % 3 ? std::optional<std::string_view>() : "a", index(random));
    // The holder is new in each run, so it is filled exactly when this search succeeded; an
    // element left by an earlier run cannot hide a mismatch.
    EXPECT_EQ(ok, !found.isEmpty()) << query;
  }
}

}  // namespace
}  // namespace page
