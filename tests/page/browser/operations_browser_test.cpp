// Element operations on real pages.
#include "browser_page.h"
#include "base/codepage.h"

namespace page::browser_testing {
namespace {

using base::ansi;

using Operations = BrowserPage;

TEST_F(Operations, StatesAndProperties) {
  ASSERT_TRUE(open("/plain.html"));
  host::ObjectHolder field, div;
  ASSERT_TRUE(driver_->findElement("id=field", field, "input"));
  ASSERT_TRUE(driver_->findElement("id=foo", div, "div"));
  // With a second argument the call sets the state and returns the resulting one; without it the
  // state is only read.
  EXPECT_TRUE(driver_->disabledState(field, true));
  // A true value reads as "-1", the number that COM uses for VARIANT_TRUE.
  EXPECT_EQ(driver_->propertyText(field, "disabled"), "-1");
  EXPECT_FALSE(driver_->disabledState(field, false));
  EXPECT_FALSE(driver_->disabledState(field));
  EXPECT_TRUE(driver_->displayState(div, true));
  EXPECT_FALSE(driver_->displayState(div, false));
  EXPECT_EQ(driver_->propertyText(div, "display"), "none");
  EXPECT_EQ(driver_->getElementTitle(div), "t");
  // A write returns "" and not the new id, so the next call reads it back to show that it took
  // effect.
  EXPECT_EQ(driver_->idProperty(div, "renamed"), "");
  EXPECT_EQ(driver_->idProperty(div), "renamed");
  EXPECT_EQ(driver_->widthProperty(div, 3), 0);
}

TEST_F(Operations, CountPropertyMatches) {
  ASSERT_TRUE(open("/plain.html"));
  // Three elements match over all tags and two of them are divs, so the third has another tag.
  EXPECT_EQ(driver_->countPropertyMatches("ID=Foo"), 3);
  EXPECT_EQ(driver_->countPropertyMatches("ID=Foo", "div"), 2);
  // Counting is stricter than findElement: there "id=" can match an element and a value may itself
  // contain "=", while here both forms count 0.
  EXPECT_EQ(driver_->countPropertyMatches("id="), 0);
  EXPECT_EQ(driver_->countPropertyMatches("id=foo=x"), 0);
}

TEST_F(Operations, QueryFormsReadWriteAndMatchNothing) {
  ASSERT_TRUE(open("/plain.html"));
  EXPECT_EQ(driver_->getInputValue("name=field"), "v");
  EXPECT_TRUE(driver_->setInputValue("name=field", "w"));
  EXPECT_EQ(driver_->getValueByQuery("id=field", ""), "w");  // empty tag: all elements
  // Chromium gives a text area's "innerText" as ""; its mark-up holds the text.
  EXPECT_EQ(driver_->getTextareaHtml("id=notes"), "notes");
  EXPECT_TRUE(driver_->setTextareaText("id=notes", ansi("笔记")));
  // Read back through the mark-up, since innerText would give "" here whether or not the write
  // worked.
  EXPECT_EQ(driver_->getInnerHtmlByQuery("id=notes", "textarea"), ansi("笔记"));

  EXPECT_EQ(driver_->getValueByQuery("name=none"), "");
  EXPECT_FALSE(driver_->setValueByQuery("name=none", "x"));
  EXPECT_FALSE(driver_->setInputValue("id=notes", "x"));  // no "input"
  EXPECT_FALSE(driver_->clickButton("id=more"));          // no "button"
  // The "more" element's click handler sets the title to "clicked", so the old title shows that
  // the refused clickButton did not click it after all.
  EXPECT_EQ(document().readText("title"), "plain");
  // Still the value written above, so none of the refused writes reached the field.
  EXPECT_EQ(driver_->getInputValue("name=field"), "w");
}

TEST_F(Operations, ClickLinkReachesTheFirstMatchInAFrame) {
  for (const char* page : {"/same_site_frame.html", "/cross_site_frame.html"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(open(page));
    host::ObjectHolder found;
    // Besides checking the start state, this caches the list of links. The same search succeeds
    // after the click because clicking empties the caches.
    ASSERT_FALSE(driver_->findElement(ansi("?innerText=已点击"), found, "a"));
    EXPECT_TRUE(driver_->clickLink(ansi("?innerText=下一页")));
    ASSERT_TRUE(driver_->findElement(ansi("?innerText=已点击"), found, "a"));
    EXPECT_EQ(keyOf(found), "frameA");
    // The first click changed the link's text, so the query that found it has no match any more,
    // in the page or in its frame.
    EXPECT_FALSE(driver_->clickLink(ansi("?innerText=下一页")));  // nothing left to click
  }
}

TEST_F(Operations, ClickByQueryRunsThePageHandler) {
  ASSERT_TRUE(open("/plain.html"));
  EXPECT_TRUE(driver_->clickByQuery("id=more", ""));
  EXPECT_EQ(document().readText("title"), "clicked");
}

}  // namespace
}  // namespace page::browser_testing
