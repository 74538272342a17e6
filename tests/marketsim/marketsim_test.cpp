// The simulator over real HTTP: its pages carry what the agent reads, the
// login flow sets the session, the knobs do what they say, and bad requests
// never hurt it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "controller/items/page_marks.h"
#include "base/codepage.h"
#include "tests/marketsim/http_test_client.h"
#include "tests/marketsim/running_market.h"

namespace marketsim {
namespace {

using testing::HttpReply;
using testing::HttpTestClient;
using testing::RunningMarket;
using testing::httpGet;
using testing::sessionCookie;

// What the agent reads from a page body: it gets the body in GB18030.
struct AgentView {
  bool logout = false;       // "退出"
  bool loginPrompt = false;  // "亲，请登录"
  bool report = false;       // "举报该宝贝"
  std::string nickname;      // between alt=" and 的头像, in UTF-8
  std::string currentPage;
  std::string nextHref;
};

// Turns a served page into what the agent would see. The tests compare these fields rather than
// raw HTML, so they exercise the same controller functions for the page mark and the next link
// that the agent's code provides.
AgentView readAsAgent(const std::string& utf8Html) {
  std::string html = base::utf8ToAnsi(utf8Html);
  // Drops the head, so that text in a title, style or script there cannot count as a mark. A
  // fragment without a body tag, such as the one from /search/part, is kept whole.
  size_t body = html.find("<body>");
  if (body != std::string::npos) html.erase(0, body);
  AgentView view;
  // The needle is converted too, since both sides must be in the same encoding. In GB18030 the
  // second byte of a character can equal an ASCII byte or another lead byte, so a plain byte
  // search could match in the middle of a character.
  auto has = [&](const char* text) { return base::findByCharacters(html, base::ansi(text)) != std::string::npos; };
  view.logout = has("退出");
  view.loginPrompt = has("亲，请登录");
  view.report = has("举报该宝贝");
  size_t alt = base::findByCharacters(html, "alt=\"");
  if (alt != std::string::npos) {
    // The name starts 5 bytes after the match, the length of alt=". The first alt attribute in the
    // body is the one used, and without 的头像 after it the nickname stays empty.
    size_t end = base::findByCharacters(html, base::ansi("的头像"), alt + 5);
    if (end != std::string::npos) view.nickname = base::ansiToUtf8(html.substr(alt + 5, end - alt - 5));
  }
  view.currentPage = controller::currentPageMark(html);
  view.nextHref = base::ansiToUtf8(controller::nextPageHref(html));
  return view;
}

// Counts occurrences by moving on one byte after each match, so overlapping ones count as well:
// "aa" occurs twice in "aaa". The markers searched for here do not overlap themselves.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Follows one session from start to end: a search without a cookie, the login page, the quick
// login, listings up to the last page, and logout. The later steps reuse the cookie from the
// login, so their order matters.
TEST(Marketsim, QuickLoginSetsTheSessionThatListingsNeed) {
  RunningMarket market;
  ASSERT_TRUE(market.listening());

  // Without a session the answer is still status 200. The agent therefore has to tell the login
  // state from the text of the page, not from the status.
  HttpReply anonymous = httpGet(market.port(), "/search?q=123");
  ASSERT_TRUE(anonymous.ok);
  EXPECT_EQ(anonymous.status, 200);
  EXPECT_EQ(anonymous.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(anonymous.body.find("<meta charset=\"utf-8\">"), std::string::npos);
  AgentView before = readAsAgent(anonymous.body);
  EXPECT_TRUE(before.loginPrompt);
  EXPECT_FALSE(before.logout);
  EXPECT_FALSE(before.report);
  EXPECT_EQ(before.currentPage, "");

  HttpReply loginPage = httpGet(market.port(), "/member/login.jhtml");
  EXPECT_NE(loginPage.body.find("<form method=\"post\" action=\"/member/quick_login.do\"><button id=\"J_SubmitQuick\""),
            std::string::npos);
  // The button lies inside the part of the page the login window shows.
  EXPECT_NE(loginPage.body.find("#login-box{position:absolute;left:785px;top:230px;width:344px;height:356px"),
            std::string::npos);
  // In the box's own coordinates the button ends at 40 + 264 = 304 of 344 pixels across and 180 +
  // 44 = 224 of 356 down. Moving either rule can push it out of the visible part.
  EXPECT_NE(loginPage.body.find("#J_SubmitQuick{position:absolute;left:40px;top:180px;width:264px;height:44px"),
            std::string::npos);

  HttpTestClient client(market.port());
  HttpReply login = client.request("POST", "/member/quick_login.do");
  // Status 303 makes a browser fetch the target with GET, so reloading the page it lands on does
  // not post the form again.
  EXPECT_EQ(login.status, 303);
  EXPECT_EQ(login.header("location"), "/member/login.jhtml");
  std::string cookie = sessionCookie(login);
  // The cookie is "sid=" followed by 32 characters, 36 in all. Attributes such as HttpOnly are not
  // part of it, so they are checked on the raw header.
  ASSERT_EQ(cookie.size(), std::string("sid=").size() + 32) << login.header("set-cookie");
  EXPECT_NE(login.header("set-cookie").find("HttpOnly"), std::string::npos);

  AgentView afterLogin = readAsAgent(client.request("GET", "/member/login.jhtml", cookie).body);
  EXPECT_TRUE(afterLogin.logout);
  EXPECT_EQ(afterLogin.nickname, "模拟买家小明");
  // The home page tells the login state too, and holds no listing.
  AgentView home = readAsAgent(client.request("GET", "/", cookie).body);
  EXPECT_TRUE(home.logout);
  EXPECT_EQ(home.nickname, "模拟买家小明");
  EXPECT_EQ(home.currentPage, "");
  EXPECT_TRUE(readAsAgent(httpGet(market.port(), "/").body).loginPrompt);

  // The query is the UTF-8 percent form of 连衣裙. It must come back decoded in the page text but
  // still encoded in the next link, because that link is requested as it stands further down.
  HttpReply listing = client.request("GET", "/search?q=%E8%BF%9E%E8%A1%A3%E8%A3%99", cookie);
  AgentView page1 = readAsAgent(listing.body);
  EXPECT_TRUE(page1.logout);
  EXPECT_FALSE(page1.loginPrompt);
  EXPECT_TRUE(page1.report);
  EXPECT_EQ(page1.nickname, "模拟买家小明");
  EXPECT_EQ(page1.currentPage, "1");
  EXPECT_EQ(page1.nextHref, "/search?q=%E8%BF%9E%E8%A1%A3%E8%A3%99&page=2");
  // One report link for each item, with 44 items on a page by default.
  EXPECT_EQ(count(listing.body, "举报该宝贝"), 44u);
  EXPECT_NE(listing.body.find("连衣裙"), std::string::npos);

  AgentView page2 = readAsAgent(client.request("GET", page1.nextHref, cookie).body);
  EXPECT_EQ(page2.currentPage, "2");
  EXPECT_EQ(page2.nextHref, "/search?q=%E8%BF%9E%E8%A1%A3%E8%A3%99&page=3");

  // Page 100 is the last one under the default options, which makes it the place to check that the
  // next link disappears.
  AgentView last = readAsAgent(client.request("GET", "/search?q=x&page=100", cookie).body);
  EXPECT_EQ(last.currentPage, "100");
  EXPECT_EQ(last.nextHref, "") << "the last page has no next link";

  // The same cookie is sent again after logout and no longer counts, so the session ends on the
  // server and not merely in the browser.
  EXPECT_EQ(client.request("GET", "/member/logout.jhtml", cookie).status, 303);
  EXPECT_TRUE(readAsAgent(client.request("GET", "/search?q=1", cookie).body).loginPrompt);
}

TEST(Marketsim, WithoutASignInElsewhereThereIsNoQuickLogin) {
  MarketOptions options;
  options.signedInElsewhere = false;
  RunningMarket market(options);
  HttpReply page = httpGet(market.port(), "/member/login.jhtml");
  // Removing the button is not enough: the form's address can still be posted to directly, so the
  // POST below must be refused too, with an error redirect and no cookie.
  EXPECT_EQ(page.body.find("id=\"J_SubmitQuick\""), std::string::npos);
  HttpTestClient client(market.port());
  HttpReply login = client.request("POST", "/member/quick_login.do");
  EXPECT_EQ(login.status, 303);
  EXPECT_EQ(login.header("location"), "/member/login.jhtml?error=1");
  EXPECT_EQ(login.header("set-cookie"), "");
}

// Each row changes at most one knob and lists everything the agent should then read. A knob that
// disturbs a field it has no business with therefore fails as well.
TEST(Marketsim, PageKnobsChangeWhatTheAgentReads) {
  struct Case {
    const char* name;
    MarketOptions options;
    int page;
    bool logout, report;
    std::string currentPage, nickname;
  };
  // Builds default options with one change applied, so that a row can hold the call to
  // parsePageSet or the assignment inline.
  auto with = [](auto change) {
    MarketOptions options;
    change(options);
    return options;
  };
  const Case cases[] = {
      {"plain", {}, 2, true, true, "2", "模拟买家小明"},
      {"unmarked pager", with([](MarketOptions& o) { parsePageSet("2", o.unmarkedPages); }), 2, true, true, "", "模拟买家小明"},
      {"unmarked elsewhere", with([](MarketOptions& o) { parsePageSet("3-5", o.unmarkedPages); }), 2, true, true, "2",
       "模拟买家小明"},
      {"no report link", with([](MarketOptions& o) { parsePageSet("all", o.unreportablePages); }), 2, true, false, "2",
       "模拟买家小明"},
      {"nickname", with([](MarketOptions& o) { o.nickname = "店小二<b>"; }), 2, true, true, "2", "店小二&lt;b&gt;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options are fixed when the market is built, so each row needs its own server and its own
    // login.
    RunningMarket market(c.options);
    std::string cookie = market.logIn();
    AgentView view = readAsAgent(httpGet(market.port(), "/search?q=1&page=" + std::to_string(c.page), cookie).body);
    EXPECT_EQ(view.logout, c.logout);
    EXPECT_EQ(view.report, c.report);
    EXPECT_EQ(view.currentPage, c.currentPage);
    // The nickname is compared as it stands in the HTML: <b> must arrive as &lt;b&gt;, because
    // readAsAgent does not decode entities.
    EXPECT_EQ(view.nickname, c.nickname);
  }
}

TEST(Marketsim, SessionEndsAfterItsPages) {
  MarketOptions options;
  // Two listings use up the session. The third request, for page 3, must already meet the login
  // prompt.
  options.sessionPages = 2;
  RunningMarket market(options);
  std::string cookie = market.logIn();
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1", cookie).body).currentPage, "1");
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1&page=2", cookie).body).currentPage, "2");
  // Asked twice, to show that the session stays ended and that a repeated request does not revive
  // it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    AgentView ended = readAsAgent(httpGet(market.port(), "/search?q=1&page=3", cookie).body);
    EXPECT_FALSE(ended.logout);
    EXPECT_TRUE(ended.loginPrompt);
    EXPECT_EQ(ended.currentPage, "");
  }
  EXPECT_FALSE(readAsAgent(httpGet(market.port(), "/member/login.jhtml", cookie).body).logout);
  // A new quick login starts a new count.
  std::string again = market.logIn();
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1&page=3", again).body).currentPage, "3");
}

TEST(Marketsim, SlowPagesAnswerLateWithoutHoldingUpOthers) {
  MarketOptions options;
  options.delayMs = 600;
  RunningMarket market(options);
  std::string cookie = market.logIn();
  HttpTestClient slow(market.port());
  // Taken before the request is sent, so the time measured covers the server's whole delay and the
  // lower bound below cannot fail through a late start of the clock.
  auto start = std::chrono::steady_clock::now();
  // Sends without waiting for the answer, which leaves the slow listing pending while a second
  // connection asks for the login page.
  ASSERT_TRUE(slow.sendRaw("GET /search?q=1 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
  HttpReply login = httpGet(market.port(), "/member/login.jhtml", cookie);
  EXPECT_TRUE(login.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600))
      << "the login page waited for the slow listing";
  HttpReply listing = slow.readReply();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_EQ(readAsAgent(listing.body).currentPage, "1");
}

TEST(Marketsim, HangingPageHoldsAPictureThatNeverFinishes) {
  MarketOptions options;
  parsePageSet("2", options.hangPages);
  RunningMarket market(options);
  std::string cookie = market.logIn();
  // Page 1 is not in the set, so it must not refer to the picture at all.
  EXPECT_EQ(httpGet(market.port(), "/search?q=1", cookie).body.find("hang.gif"), std::string::npos);
  HttpReply page = httpGet(market.port(), "/search?q=1&page=2", cookie);
  EXPECT_NE(page.body.find("<img class=\"beacon\" src=\"/static/hang.gif?page=2\""), std::string::npos);

  HttpTestClient picture(market.port());
  ASSERT_TRUE(picture.sendRaw("GET /static/hang.gif?page=2 HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The picture promises 1024 bytes and does not deliver them, so this read has to end by its own
  // 700 ms limit. The status and headers have arrived by then, yet the reply is not ok because the
  // body is short.
  HttpReply partial = picture.readReply(std::chrono::milliseconds(700));
  EXPECT_FALSE(partial.ok);
  EXPECT_EQ(partial.status, 200);
  EXPECT_EQ(partial.header("content-length"), "1024");
  EXPECT_LT(partial.body.size(), 1024u);
  // Other requests go on meanwhile.
  EXPECT_TRUE(httpGet(market.port(), "/member/login.jhtml").ok);
}

TEST(Marketsim, ScriptPagerSwapsThePageInPlace) {
  MarketOptions options;
  options.scriptPager = true;
  RunningMarket market(options);
  std::string cookie = market.logIn();
  HttpReply page = httpGet(market.port(), "/search?q=1", cookie);
  // Tests the parts of in-place paging that can be seen without a browser: the page loads the
  // script, the script names the address and the element it fills, and that address serves a
  // fragment.
  EXPECT_NE(page.body.find("<script src=\"/static/pager.js\"></script></head>"), std::string::npos);
  HttpReply script = httpGet(market.port(), "/static/pager.js");
  EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_NE(script.body.find("'/search/part' + address.search"), std::string::npos);
  EXPECT_NE(script.body.find("getElementById('page').innerHTML"), std::string::npos);
  HttpReply part = httpGet(market.port(), "/search/part?q=1&page=2", cookie);
  // The fragment goes inside an existing page, so it must not bring a document of its own. It
  // still carries the page mark and the login state, as the agent reads both after a swap.
  EXPECT_EQ(part.body.find("<html"), std::string::npos);
  AgentView view = readAsAgent(part.body);
  EXPECT_EQ(view.currentPage, "2");
  EXPECT_TRUE(view.logout);
}

// A wall page shows the verification slider, not the listing, until the
// slider was solved in that session; other sessions still meet it.
TEST(Marketsim, WallPagesShowTheListingOnlyOnceSolvedInThatSession) {
  MarketOptions options;
  parsePageSet("3", options.wallPages);
  RunningMarket market(options);
  const std::string cookie = market.logIn();
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1&page=2", cookie).body).currentPage, "2");

  // This request does more than show the wall: it leaves page 3 pending in the session, which the
  // solving POST further down relies on. The wall keeps the login state and nickname but has no
  // items, page mark or next link.
  HttpReply wall = httpGet(market.port(), "/search?q=1&page=3", cookie);
  const AgentView walled = readAsAgent(wall.body);
  EXPECT_TRUE(walled.logout);
  EXPECT_FALSE(walled.loginPrompt);
  EXPECT_FALSE(walled.report);
  EXPECT_EQ(walled.currentPage, "");
  EXPECT_EQ(walled.nextHref, "");
  EXPECT_EQ(walled.nickname, "模拟买家小明");
  EXPECT_EQ(count(wall.body, "<div class=\"item\""), 0u);
  EXPECT_NE(wall.body.find("<div id=\"nc_track\" data-page=\"3\">"), std::string::npos);
  EXPECT_NE(wall.body.find("<script src=\"/static/slider.js\"></script>"), std::string::npos);
  HttpReply script = httpGet(market.port(), "/static/slider.js");
  EXPECT_EQ(script.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_NE(script.body.find("event.isTrusted"), std::string::npos);

  // Only a logged-in session with that wall pending can solve it.
  struct Attempt {
    const char* name;
    std::string cookie, body;
    int status;
  };
  // The first row has the right page but no session, the second names a page that has no wall, and
  // the third leaves the page out. All are answered with 403.
  const Attempt refused[] = {
      {"no session", "", "page=3", 403},
      {"a page without a wall", cookie, "page=2", 403},
      {"no page", cookie, "moves=9", 403},
  };
  for (const Attempt& attempt : refused) {
    SCOPED_TRACE(attempt.name);
    HttpTestClient client(market.port());
    EXPECT_EQ(client.request("POST", "/verify/slide", attempt.cookie, attempt.body).status, attempt.status);
  }
  EXPECT_EQ(httpGet(market.port(), "/verify/slide", cookie).status, 405);
  // The refused attempts must leave the wall standing, so page 3 still has no page mark.
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1&page=3", cookie).body).currentPage, "");

  HttpTestClient solver(market.port());
  EXPECT_EQ(solver.request("POST", "/verify/slide", cookie, "page=3&moves=12").status, 200);
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1&page=3", cookie).body).currentPage, "3");
  // A fresh login gives a different cookie, and that session meets the wall although the first one
  // has passed it.
  EXPECT_EQ(readAsAgent(httpGet(market.port(), "/search?q=1&page=3", market.logIn()).body).currentPage, "")
      << "another session has not solved it";
}

TEST(Marketsim, BadRequestsGetTheirStatusAndTheServerGoesOn) {
  RunningMarket market;
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // The huge body and chunked rows send headers only. The server has to answer from those alone,
  // since waiting for a body would leave the client without a reply.
  const Case cases[] = {
      {"garbage", "hello\r\n\r\n", 400},
      {"no host", "GET /search HTTP/1.1\r\n\r\n", 400},
      {"bad header", "GET / HTTP/1.1\r\nHost: x\r\nno colon\r\n\r\n", 400},
      {"folded header", "GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
      {"relative target", "GET search HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"huge head", "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"huge body", "POST /member/quick_login.do HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", 413},
      {"bad length", "POST /member/quick_login.do HTTP/1.1\r\nHost: x\r\nContent-Length: 1x\r\n\r\n", 400},
      {"chunked", "POST /member/quick_login.do HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"unknown path", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"favicon", "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"wrong method", "DELETE /search HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"get on a form", "GET /member/quick_login.do HTTP/1.1\r\nHost: x\r\n\r\n", 405},
  };
  for (const Case& c : cases) {
    // Every row uses its own connection, so whatever the server does with a connection after a bad
    // request cannot affect the next row.
    HttpTestClient client(market.port());
    ASSERT_TRUE(client.sendRaw(c.request)) << c.name;
    HttpReply reply = client.readReply();
    EXPECT_TRUE(reply.ok) << c.name;
    EXPECT_EQ(reply.status, c.status) << c.name;
  }
  // Bytes cut off mid-request, then the peer goes away.
  {
    HttpTestClient client(market.port());
    client.sendRaw("GET /search?q=1 HTTP/1.1\r\nHo");
  }
  // Proves that the server outlived the table and the broken connection. The request has no
  // cookie, so 200 here means the login prompt and not a listing.
  EXPECT_EQ(httpGet(market.port(), "/search?q=1").status, 200);
}

TEST(Marketsim, KeepAliveAnswersPipelinedRequestsInOrder) {
  RunningMarket market;
  HttpTestClient client(market.port());
  // All three requests go out in one write, so the server has to keep the bytes that follow the
  // first request and answer them in turn. The 404 must not close the connection.
  ASSERT_TRUE(client.sendRaw("GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                             "HEAD /member/login.jhtml HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /static/avatar.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  HttpReply first = client.readReply();
  // A reply to HEAD states the length of the body but does not send it. The reader has to be told
  // so, or it would take the start of the third reply for that body.
  HttpReply second = client.readReply(std::chrono::seconds(10), true);
  HttpReply third = client.readReply();
  EXPECT_EQ(first.status, 404);
  EXPECT_EQ(second.status, 200);
  EXPECT_NE(second.header("content-length"), "0");
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.header("content-type"), "image/png");
  // A PNG file starts with one non-text byte and then the letters PNG, hence the offset of 1.
  EXPECT_EQ(third.body.substr(1, 3), "PNG");
  EXPECT_EQ(third.header("connection"), "close");
  // No bytes may be left after the third reply; extra ones would mean that some reply was longer
  // than its stated length.
  EXPECT_TRUE(client.pending().empty());
}

TEST(Marketsim, ServesManyConnectionsAtOnce) {
  RunningMarket market;
  std::string cookie = market.logIn();
  std::vector<std::unique_ptr<HttpTestClient>> clients;
  // All 24 requests are sent before any reply is read, so the connections are open together. Each
  // asks for a different page, i + 1, so a reply that reached the wrong connection would show the
  // wrong number.
  for (int i = 0; i < 24; ++i) {
    clients.push_back(std::make_unique<HttpTestClient>(market.port()));
    ASSERT_TRUE(clients.back()->sendRaw("GET /search?q=1&page=" + std::to_string(i + 1) +
                                        " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n"));
  }
  for (int i = 0; i < 24; ++i) {
    HttpReply reply = clients[i]->readReply();
    ASSERT_TRUE(reply.ok) << i;
    EXPECT_EQ(readAsAgent(reply.body).currentPage, std::to_string(i + 1));
  }
}

}  // namespace
}  // namespace marketsim
