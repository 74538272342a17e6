#include "controller/items/page_marks.h"

#include <gtest/gtest.h>

#include "controller/items/url_text.h"
#include "base/codepage.h"

namespace controller {
namespace {

using base::ansi;

TEST(PageMarks, CurrentPageMarkIsTheTextAfterTheFirstMark) {
  struct Case {
    std::string html;
    std::string mark;
  };
  const Case cases[] = {
      {"<span class=\"current\">3</span>", "3"},
      {"<span class=\"current\">2</span><span class=\"current\">9</span>", "2"},
      {"<span class=\"current\"></span>", ""},
      {"<span class=\"current\">7", ""},  // no "<" after it
      {"<span class='current'>4</span>", ""},
      // A two-byte character whose trail byte is 'c' must not start a match
      // ("\xB0" + "current\">5<" would match if scanned byte by byte).
      {"\xB0" "current\">5<span class=\"current\">6</span>", "6"},
  };
  for (const Case& c : cases) EXPECT_EQ(currentPageMark(c.html), c.mark) << c.html;
}

TEST(PageMarks, NextPageHrefIsThatOfTheFirstLinkHoldingTheText) {
  struct Case {
    std::string html;
    std::string href;
  };
  const Case cases[] = {
      {ansi("<a href=\"/s?p=1\">上一页</a><a class=\"n\" href=\"/s?q=a&amp;p=3\">下一页</a>"), "/s?q=a&p=3"},
      {ansi("<A HREF='/x'><span>下一页</span> &gt;</A>"), "/x"},
      {ansi("<a href=/y>下一页</a>"), "/y"},
      {ansi("<a title=\"下一页\" href=\"/no\">next</a><a href=\"/yes\">下一页</a>"), "/yes"},
      {ansi("<abbr>下一页</abbr><a href=\"/z?a=&#36;\">下一页</a>"), "/z?a=$"},
      {ansi("<span>下一页</span>"), ""},
      {ansi("<a class=\"next disabled\">下一页</a>"), ""},
      // Links do not nest: a new link ends the open one, as in the browser.
      {ansi("<a href=\"/1\">1 <a href=\"/2\">下一页</a>"), "/2"},
      {ansi("<a href=\"/1\">1 <a>2 <a href=\"/3\">下一页"), "/3"},
      {ansi("<a href=\"/1\">下<b>一</b>页</a>"), "/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(nextPageHref(c.html), c.href) << base::ansiToUtf8(c.html);
}

TEST(UrlText, ResolveHrefAgainstThePageAddress) {
  const std::string base = "https://s.taobao.com/search/list?q=1&s=0#top";
  struct Case {
    const char* href;
    const char* url;
  };
  const Case cases[] = {
      {"https://other.example/p?a=1", "https://other.example/p?a=1"},
      {"//s.taobao.com/search?q=1&s=44", "https://s.taobao.com/search?q=1&s=44"},
      {"/search?q=1&s=44", "https://s.taobao.com/search?q=1&s=44"},
      {"?q=1&s=88", "https://s.taobao.com/search/list?q=1&s=88"},
      {"page2.html", "https://s.taobao.com/search/page2.html"},
      {" /trimmed ", "https://s.taobao.com/trimmed"},
      {"#", ""},
      {"javascript:void(0)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolveHref(base, c.href), c.url) << c.href;
  EXPECT_EQ(resolveHref("http://127.0.0.1:8080", "x"), "http://127.0.0.1:8080/x");
}

TEST(UrlText, TaskUrlsCannotCarryFieldSeparators) {
  EXPECT_TRUE(checkTaskUrl("https://s.taobao.com/search?q=%E4%B8%AD").ok());
  EXPECT_TRUE(checkTaskUrl("http://127.0.0.1:5000/search?q=中文").ok());
  EXPECT_NE(checkTaskUrl("http://x/?a=$2").message().find("\"$\""), std::string::npos);
  for (const char* bad : {"http://x/a b", "http://x/\n", "ftp://x/", "http://"})
    EXPECT_EQ(checkTaskUrl(bad).kind(), StatusKind::kUsage) << bad;
  EXPECT_EQ(taskSafeUrl("http://x/?a=$2 b"), "http://x/?a=%242%20b");
}

}  // namespace
}  // namespace controller
