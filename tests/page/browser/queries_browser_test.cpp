// Element queries on a real page with a cross-site frame.
#include "browser_page.h"
#include "base/codepage.h"

namespace page::browser_testing {
namespace {

using base::ansi;

using Queries = BrowserPage;

TEST_F(Queries, QueryFormsOnARealPage) {
  struct Case {
    std::string query;
    std::optional<std::string_view> tag;
    std::optional<int> index;
    std::string expected;  // the data-key; "" when nothing is found
  };
  // The "*" list: html, head, meta, title, body, div0, a0, div1, a1, input0,
  // div2, span0, iframe, then the frame's document (reached through the
  // browser service only).
  const Case cases[] = {
      {"id=first", {}, {}, "div0"},
      {"id=J_SubmitQuick", {}, {}, "span0"},      // named item: exact
      {"id=J_SubmitQuick", "div", {}, "div2"},    // scan: case ignored
      {ansi("?innerText=下一页"), "a", {}, "a1"},
      {ansi("?innerText=下一页[1]"), "a", {}, "frameA"},
      {ansi("?innerText=下一页"), "a", 5, ""},
      {"class=btn", {}, {}, "div0"},
      {"href=P/3", {}, {}, "a1"},
      {"title=abc", {}, {}, ""},
      {"title=abcd[1]", "div", {}, "div2"},
      {"name=q=1", {}, {}, "input0"},
      {"id=", "div", {}, "div1"},
      {"div[1]", {}, {}, "div1"},
      {"div", {}, 2, "div2"},
      {"div[1]", {}, 2, ""},
      {"[2]", {}, {}, "meta"},
      {"3", {}, {}, "title"},
      {"1", "a", {}, "a1"},
      {"\xA3\xB1", "a", {}, "a1"},
      {"0", {}, {}, ""},
      {"", {}, {}, "html"},
      {"*", "", 4, "body"},
      {"span", "", {}, "span0"},
  };
  ASSERT_TRUE(open("/query.html"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " tag " + std::string(c.tag.value_or("(none)")) + " index " +
                 (c.index ? std::to_string(*c.index) : "(none)"));
    host::ObjectHolder found;
    EXPECT_EQ(driver_->findElement(c.query, found, c.tag, c.index), !c.expected.empty());
    EXPECT_EQ(keyOf(found), c.expected);
  }
}

// Several elements of one id or name: the named-item lookup answers them all,
// and the match index picks one of them.
TEST_F(Queries, DuplicateIdsAndNamesHonourTheIndex) {
  struct Case {
    std::string query;
    std::optional<std::string_view> tag;
    std::optional<int> index;
    std::string expected;
  };
  const Case cases[] = {
      {"name=q", {}, {}, "q0"},
      {"name=q[1]", {}, {}, "q1"},
      {"name=q[2]", "input", {}, "q2"},
      {"name=q", "input", 1, "q1"},
      {"id=item[1]", {}, {}, "li1"},
      {"id=item", "li", 1, "li1"},
      {"id=item", "li", {}, "li0"},
      {"name=solo", {}, {}, "solo"},
      {"name=solo[1]", {}, {}, "solo"},  // one match: the element itself
      {"name=pick[1]", "select", {}, "s0"},  // a select is not narrowed to an option
  };
  ASSERT_TRUE(open("/duplicates.html"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " tag " + std::string(c.tag.value_or("(none)")));
    host::ObjectHolder found;
    EXPECT_TRUE(driver_->findElement(c.query, found, c.tag, c.index));
    EXPECT_EQ(keyOf(found), c.expected);
  }
  // An index past the matches gives what the lookup answered: all of them.
  host::ObjectHolder all;
  ASSERT_TRUE(driver_->findElement("name=q[5]", all));
  EXPECT_EQ(all.readNumber("length"), 3);

  EXPECT_TRUE(driver_->setInputChecked("name=grp", true, 2));
  EXPECT_EQ(driver_->evaluateScript("[...document.getElementsByName('grp')].map(r => r.checked).join()"),
            "false,false,true");
  EXPECT_TRUE(driver_->getInputChecked("name=grp[2]"));
  EXPECT_FALSE(driver_->getInputChecked("name=grp[1]"));
}

// One element of an id or name is the element itself, also a select or a
// form, whose own "item" gives one of its options or controls; several of one
// name (here a form, a select and a radio group) are picked by the index.
TEST_F(Queries, OneElementOfANameIsTheElementAndSeveralArePickedByTheIndex) {
  struct Case {
    std::string query;
    std::optional<std::string_view> tag;
    std::string expected;
  };
  const Case cases[] = {
      {"id=speed", {}, "speed"},           {"id=speed[2]", {}, "speed"},        {"name=order", {}, "order"},
      {"name=order[1]", {}, "order"},      {"name=size", {}, "size0"},          {"name=size[2]", {}, "size2"},
      {"name=pick", {}, "pickForm"},       {"name=pick[1]", {}, "pickSelect"}, {"name=pick[3]", {}, "pickB"},
      {"name=pick", "select", "pickSelect"}, {"name=pick[1]", "input", "pickB"},
  };
  ASSERT_TRUE(open("/named_items.html"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " tag " + std::string(c.tag.value_or("(none)")));
    host::ObjectHolder found;
    EXPECT_TRUE(driver_->findElement(c.query, found, c.tag));
    EXPECT_EQ(keyOf(found), c.expected);
  }
  EXPECT_EQ(driver_->getValueByQuery("id=speed"), "Medium");
  EXPECT_EQ(host::lastErrorText(), "");
  EXPECT_EQ(driver_->getValueByQuery("name=pick[1]"), "Two");
  EXPECT_EQ(driver_->getValueByQuery("name=size[1]"), "M");
}

TEST_F(Queries, CandidateListsAndCounts) {
  ASSERT_TRUE(open("/query.html"));
  EXPECT_EQ(driver_->countLinks(), 3);  // two here, one in the cross-site frame
  EXPECT_EQ(driver_->countDivs(), 3);
  EXPECT_EQ(driver_->countSpans(), 1);
  ObjectList names;
  EXPECT_EQ(driver_->elementsByName(driver_->boundDocument(), "q=1", &names), 1);
  EXPECT_EQ(keyOf(names[0]), "input0");
  EXPECT_EQ(keyOf(driver_->elementById(driver_->boundDocument(), "prev")), "a0");
}

}  // namespace
}  // namespace page::browser_testing
