// Our wrapper over the HTML5 parser: what a selection returns, texts and
// attributes as the rules read them, selectors the parser must refuse, and
// input no page should hold.
#include "controller/items/html_document.h"

#include <gtest/gtest.h>

#include <random>

namespace controller {
namespace {

CssSelector selector(const char* text) {
  StatusOr<CssSelector> compiled = CssSelector::compile(text);
  EXPECT_TRUE(compiled.ok()) << text << ": " << compiled.status().message();
  return compiled.ok() ? *std::move(compiled) : CssSelector();
}

// The id attributes of the elements `selectorText` finds inside `scope`.
std::string ids(const HtmlDocument& document, const char* selectorText, HtmlNode scope) {
  std::string result;
  for (const HtmlNode& node : document.select(selector(selectorText), scope))
    result += (result.empty() ? "" : " ") + HtmlDocument::attribute(node, "id").value_or("?");
  return result;
}

TEST(HtmlDocument, SelectionsComeInDocumentOrderEachOnceAndInsideTheirScope) {
  HtmlDocument document;
  ASSERT_TRUE(document.parse("<div id=d1><i id=i1></i><b id=b1><x><b id=b2><i id=i2></i></b></x><i id=i3></i></b>"
                             "</div><div id=d2><i id=i4></i></div>"));
  const HtmlNode root = document.root();
  EXPECT_EQ(ids(document, "i, b", root), "i1 b1 b2 i2 i3 i4");  // a list, not selector by selector
  EXPECT_EQ(ids(document, "b > i", root), "i2 i3");             // found from b2 after b1, sorted back
  EXPECT_EQ(ids(document, "b i", root), "i2 i3");               // i2 is under both b's: once
  EXPECT_EQ(ids(document, "div", root), "d1 d2");

  const HtmlNode first = document.selectFirst(selector("div"), root);
  EXPECT_EQ(ids(document, "i", first), "i1 i2 i3");  // not i4 of the next div
  EXPECT_EQ(ids(document, "div", first), "");        // the scope itself is not inside itself
  EXPECT_EQ(ids(document, "div > b", first), "b1");
  EXPECT_FALSE(document.selectFirst(selector("table"), root).valid());
}

TEST(HtmlDocument, TextIsTheCollapsedTextOfTheNodeAndItsDescendants) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>  连衣裙\n\t新款  </p>", "连衣裙 新款"},
      {"<p>红<b>色</b> <i> 大码 </i></p>", "红色 大码"},
      {"<p>A &amp; B &lt;3&gt; &quot;x&quot;</p>", "A & B <3> \"x\""},
      {"<p>a&nbsp;&nbsp;b\u3000\u3000c</p>", "a b c"},  // no-break and ideographic spaces
      {"<p>a<!-- hidden -->b</p>", "ab"},
      {"<p>line<br>break</p>", "linebreak"},
      {"<p> \n </p>", ""},
      {"<p>¥&#165;&#x4E2D;</p>", "¥¥中"},
  };
  for (const Case& c : cases) {
    HtmlDocument document;
    ASSERT_TRUE(document.parse(c.html));
    EXPECT_EQ(HtmlDocument::text(document.selectFirst(selector("p"), document.root())), c.text) << c.html;
  }
}

TEST(HtmlDocument, AttributesAreDecodedAndTellMissingFromEmpty) {
  HtmlDocument document;
  ASSERT_TRUE(document.parse("<a HREF='/item.htm?id=1&amp;from=s' data-id=\"5001\" title=\"\" hidden>x</a>"));
  const HtmlNode link = document.selectFirst(selector("a"), document.root());
  EXPECT_EQ(HtmlDocument::attribute(link, "href"), "/item.htm?id=1&from=s");
  EXPECT_EQ(HtmlDocument::attribute(link, "HREF"), "/item.htm?id=1&from=s");
  EXPECT_EQ(HtmlDocument::attribute(link, "data-id"), "5001");
  EXPECT_EQ(HtmlDocument::attribute(link, "title"), "");
  EXPECT_EQ(HtmlDocument::attribute(link, "hidden"), "");
  EXPECT_EQ(HtmlDocument::attribute(link, "rel"), std::nullopt);
  EXPECT_EQ(HtmlDocument::attribute(HtmlNode(), "href"), std::nullopt);
}

TEST(CssSelector, RefusesWhatCannotSelectElements) {
  const char* const bad[] = {"",        "   ",         ".price[x",  "a[href='x]", "div >",  "div > > a", "a,,b",
                             "a,",      ".",           "#",         "123",        "}",      "a{}",       ":foo",
                             "a::before", "div:not(",  "div:not(:bogus)", "li:nth-child(x)", "a)"};
  for (const char* text : bad) {
    const StatusOr<CssSelector> compiled = CssSelector::compile(text);
    EXPECT_FALSE(compiled.ok()) << "'" << text << "'";
    EXPECT_FALSE(compiled.status().message().empty()) << text;
  }
  const char* const good[] = {"div.item",        ".pager .total",       "a.title",       "#list > li:nth-child(2n+1)",
                              "a[href*='@']",    "div:not(.ad) > span", "p:has(b)",      "ul li, ol li",
                              "[data-id]",       "span:first-child",    "a[title=\"x y\"]"};
  for (const char* text : good) {
    const StatusOr<CssSelector> compiled = CssSelector::compile(text);
    EXPECT_TRUE(compiled.ok() && compiled->valid()) << text << ": " << compiled.status().message();
  }
}

// What no page should hold still parses, selects and gives valid UTF-8.
TEST(HtmlDocument, SurvivesTruncatedMarkUpBinaryJunkAndBadBytes) {
  auto isUtf8 = [](const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (length == 0 || i + length > text.size()) return false;
      for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
      i += length;
    }
    return true;
  };
  HtmlDocument document;
  // Truncated in the middle of an attribute, unclosed elements.
  ASSERT_TRUE(document.parse("<div class=item><span class=price>¥12<div class=item><a href=\"/x"));
  EXPECT_EQ(document.select(selector(".item"), document.root()).size(), 2u);
  EXPECT_EQ(HtmlDocument::text(document.selectFirst(selector(".price"), document.root())), "¥12");

  // Bytes that are not UTF-8 (a GBK page read as UTF-8) and a NUL.
  ASSERT_TRUE(document.parse(std::string("<p>\xC1\xAC\xD2\xC2\xC8\xB9 ok \xFF\x00x</p>", 21)));
  std::string text = HtmlDocument::text(document.selectFirst(selector("p"), document.root()));
  EXPECT_TRUE(isUtf8(text)) << text;
  EXPECT_NE(text.find(" ok "), std::string::npos) << text;

  std::mt19937 random(12);
  for (int round = 0; round < 20; ++round) {
    std::string junk(4096 + round * 997, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    ASSERT_TRUE(document.parse(junk));
    for (const HtmlNode& node : document.select(selector("*"), document.root())) EXPECT_TRUE(isUtf8(HtmlDocument::text(node)));
  }
  ASSERT_TRUE(document.parse(""));
  EXPECT_TRUE(document.root().valid());
  EXPECT_TRUE(document.select(selector("div"), document.root()).empty());
}

}  // namespace
}  // namespace controller
