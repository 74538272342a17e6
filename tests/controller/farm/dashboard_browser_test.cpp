// The farm's dashboard, the real controller program on a throwaway
// PostgreSQL, opened in a real headless Chromium through our own browser
// layer (the control and PageDriver the agent uses): the overview's numbers
// are the database's, page texts run nothing, a job added with "farm add"
// appears without a reload, actions need the session's token and are logged.
// Screenshots at 390 and 1920 px are left in the build folder to look at.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <regex>

#include "base/base64.h"
#include "base/temporary_folder.h"
#include "farm_database.h"
#include "page/page_driver.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/child_process.h"

namespace {

using test_support::BrowserFixture;
using test_support::ChildProcess;

// The texts a marketplace page could put in front of the operator.
const char* kHostileImage = "<img src=x onerror=\"window.pwned='img'\">";
const char* kHostileScript = "</script><script>window.pwned='script'</script>";

class Dashboard : public farm_testing::FarmDatabaseTest {
 protected:
  void SetUp() override {
    FarmDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    // Two pending, one leased, three done, two dead (one of them hostile).
    ASSERT_TRUE(db_.execScript(
                       "INSERT INTO farm.jobs (url, pages, state) VALUES "
                       "('http://m.test/search?q=1', 3, 'pending'), ('http://m.test/search?q=2', 3, 'pending'), "
                       "('http://m.test/search?q=3', 3, 'leased'), ('http://m.test/search?q=4', 1, 'done'), "
                       "('http://m.test/search?q=5', 1, 'done'), ('http://m.test/search?q=6', 1, 'done')")
                    .ok());
    ASSERT_TRUE(db_.exec("INSERT INTO farm.jobs (url, pages, state, last_error, finished_at) VALUES "
                         "($1, 2, 'dead', $2, now()), ('http://m.test/search?q=8', 2, 'dead', 'page 1: no answer', now())",
                         {kHostileScript, kHostileImage})
                    .ok());
    ASSERT_TRUE(db_.exec("INSERT INTO farm.workers (name, account, state, detail, instance) VALUES "
                         "('w1', 'shop-a', 'waiting for a login', $1, 'w1-1')",
                         {kHostileImage})
                    .ok());
    dashboard_ = std::make_unique<ChildProcess>(
        CONTROLLER_EXECUTABLE,
        ChildProcess::Options{{"farm", "dashboard", "--db", url(), "--listen", "127.0.0.1:0"}, {}, {}, 5000});
    const std::string line = dashboard_->firstLine(20000);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex("dashboard at (http://127\\.0\\.0\\.1:(\\d+))/")))
        << line << dashboard_->errors();
    origin_ = match[1];
    port_ = std::stoi(match[2]);
    control_ = fx().newControl();
    ASSERT_TRUE(fx().navigateAndWait(*control_, origin_ + "/"));
    ASSERT_TRUE(driver_.bindToWindow(fx().lastControlWindow()));
    ASSERT_TRUE(waitFor("document.body.dataset.version >= 1")) << dashboard_->errors();
  }

  static BrowserFixture& fx() { return BrowserFixture::instance(); }
  std::string evaluate(const std::string& expression) { return driver_.evaluateScript(expression); }
  bool waitFor(const std::string& condition, int timeoutMs = 20000) {
    return fx().waitUntil([&] { return evaluate("String(!!(" + condition + "))") == "true"; }, timeoutMs);
  }
  // Runs an async expression in the page and waits for its text.
  std::string evaluateAsync(const std::string& expression) {
    evaluate("(window.answer = undefined, Promise.resolve(" + expression + ").then(v => window.answer = String(v)), '')");
    EXPECT_TRUE(waitFor("window.answer !== undefined"));
    return evaluate("window.answer");
  }
  std::string text(const std::string& id) { return evaluate("document.getElementById('" + id + "').textContent"); }

  void screenshot(int width, const std::string& file) {
    ASSERT_TRUE(control_->call("Emulation.setDeviceMetricsOverride",
                               {{"width", width}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", width < 500}})
                    .ok());
    auto shot = control_->call("Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}});
    ASSERT_TRUE(shot.ok()) << shot.message;
    std::string png;
    ASSERT_TRUE(base::appendBase64Decoded(shot.result.value("data", std::string()), png));
    std::ofstream(file, std::ios::binary) << png;
  }

  std::unique_ptr<ChildProcess> dashboard_;
  std::string origin_;
  int port_ = 0;
  std::unique_ptr<host::chromium::ChromiumBrowserControl> control_;
  page::PageDriver driver_{fx().desktop()};
};

TEST_F(Dashboard, TheOverviewShowsTheDatabasesNumbersAndRunsNoPageText) {
  for (const char* state : {"pending", "leased", "done", "dead"}) {
    EXPECT_EQ(text(std::string("jobs-") + state),
              value(std::string("SELECT count(*) FROM farm.jobs WHERE state = '") + state + "'"))
        << state;
  }
  EXPECT_EQ(text("jobs-total"), value("SELECT count(*) FROM farm.jobs"));
  EXPECT_NE(text("waiting").find("shop-a"), std::string::npos);
  // The hostile texts are shown as text and nothing of them ran.
  const std::string dead = text("dead");
  EXPECT_NE(dead.find(kHostileScript), std::string::npos) << dead;
  EXPECT_NE(dead.find(kHostileImage), std::string::npos) << dead;
  EXPECT_NE(text("workers").find(kHostileImage), std::string::npos);
  EXPECT_EQ(evaluate("typeof window.pwned"), "undefined");
  EXPECT_EQ(evaluate("document.querySelectorAll('main img, main script').length"), "0");
  // Nothing came from outside the dashboard.
  EXPECT_EQ(evaluate("performance.getEntriesByType('resource').every(e => e.name.startsWith(location.origin))"), "true");

  // Pages stored now show in the rates: two in the last hour (over the 2
  // minutes they cover), three in the day.
  ASSERT_TRUE(db_.execScript(
                     "INSERT INTO farm.pages (job_id, page, html, bytes, url, elapsed_ms, worker, claim, items, stored_at) "
                     "SELECT 4, p, 'x', 1, 'u', 1, 'w', 1, 1, now() - (a || ' seconds')::interval "
                     "FROM (VALUES (1, 120), (2, 30), (3, 10800)) v(p, a)")
                  .ok());
  EXPECT_TRUE(waitFor("document.getElementById('rate-day').textContent.startsWith('last day: 3 pages')"))
      << text("rate-day");
  EXPECT_EQ(text("rate-hour"), "last hour: 2 pages, 1.0 a minute");
  EXPECT_EQ(evaluate("document.querySelectorAll('#rate svg.chart')[0].querySelectorAll('rect').length"), "60");

  screenshot(1920, DASHBOARD_SCREENSHOTS "/dashboard-1920.png");
  screenshot(390, DASHBOARD_SCREENSHOTS "/dashboard-390.png");
  // At phone width nothing is wider than the screen.
  EXPECT_EQ(evaluate("document.documentElement.scrollWidth <= 390"), "true");
}

TEST_F(Dashboard, AnswersCarryTheSecurityHeaders) {
  httplib::Client client("127.0.0.1", port_);
  for (const char* path : {"/", "/api/overview", "/app.js", "/nowhere"}) {
    auto response = client.Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->get_header_value("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(response->get_header_value("Referrer-Policy"), "no-referrer") << path;
    const std::string csp = response->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << path;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << path;
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << path;
  }
  EXPECT_EQ(client.Get("/nowhere")->status, 404);
  EXPECT_EQ(client.Get("/api/jobs/abc")->status, 404);
  // A request beyond the bounds is refused, and the dashboard still answers.
  EXPECT_EQ(client.Get(("/api/overview?q=" + std::string(20000, 'x')).c_str())->status, 414);
  EXPECT_EQ(client.Post("/api/actions/retry/1", std::string(100000, 'x'), "text/plain")->status, 413);
  EXPECT_EQ(client.Get("/api/overview")->status, 200);
}

TEST_F(Dashboard, AJobAddedWithFarmAddAppearsWithoutAReload) {
  evaluate("window.sameDocument = 'yes'");
  const std::string before = text("jobs-pending");
  const auto start = std::chrono::steady_clock::now();
  ChildProcess add(CONTROLLER_EXECUTABLE, {"farm", "add", "--db", url(), "--url", "http://m.test/search?q=new", "--pages", "2"});
  ASSERT_EQ(add.wait(20000), 0) << add.errors();
  const std::string expected = std::to_string(std::stoi(before) + 1);
  ASSERT_TRUE(waitFor("document.getElementById('jobs-pending').textContent === '" + expected + "'"));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("the new job showed %lld ms after farm add started\n", static_cast<long long>(took.count()));
  EXPECT_EQ(evaluate("window.sameDocument"), "yes");
}

TEST_F(Dashboard, ActionsNeedTheSessionsTokenAndAreLogged) {
  const std::string hostile = value("SELECT id FROM farm.jobs WHERE url LIKE '</script>%'");
  // Without the token, and with another one, the POST is refused and the job stays dead.
  EXPECT_EQ(evaluateAsync("fetch('/api/actions/retry/" + hostile + "', {method: 'POST'}).then(r => r.status)"), "403");
  EXPECT_EQ(evaluateAsync("fetch('/api/actions/retry/" + hostile +
                          "', {method: 'POST', headers: {'X-CSRF-Token': 'ab'.repeat(32)}}).then(r => r.status)"),
            "403");
  EXPECT_EQ(value("SELECT state FROM farm.jobs WHERE id = " + hostile), "dead");
  // The page's own button carries it: the job is pending again, and the action is logged.
  ASSERT_TRUE(driver_.clickButton("id=retry-" + hostile));
  ASSERT_TRUE(fx().waitUntil([&] { return value("SELECT state FROM farm.jobs WHERE id = " + hostile) == "pending"; }));
  EXPECT_EQ(value("SELECT action || ' ' || target || ' ' || from_addr || ' ' || outcome FROM farm.dashboard_actions "
                  "WHERE outcome <> 'unknown action' ORDER BY id DESC LIMIT 1"),
            "retry " + hostile + " 127.0.0.1 job moved to pending");
  ASSERT_TRUE(waitFor("!document.getElementById('dead').textContent.includes('window.pwned=\\'script\\'')"));
  // Once more: the job is no longer dead, so nothing changes, and the page says why.
  EXPECT_EQ(evaluateAsync("fetch('/api/actions/retry/" + hostile + "', {method: 'POST', headers: {'X-CSRF-Token': "
                          "document.querySelector('meta[name=csrf-token]').content}}).then(r => r.status)"),
            "409");
}

// The agent's snapshot shows beside its waiting account, and "mark solved"
// is logged and tells the workers on their channel.
TEST_F(Dashboard, AWaitingAccountShowsItsSnapshotAndIsMarkedSolved) {
  controller::farm::PgConnection worker;
  ASSERT_EQ(worker.open(url()).toString(), "ok");
  ASSERT_TRUE(worker.exec("LISTEN farm_solved").ok());
  const std::string id = value("SELECT id FROM farm.workers WHERE instance = 'w1-1'");
  // A 1x1 PNG.
  ASSERT_TRUE(db_.execScript("INSERT INTO farm.snapshots (instance, account, png) VALUES ('w1-1', 'shop-a', decode("
                             "'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', "
                             "'base64'))")
                  .ok());
  ASSERT_TRUE(waitFor("(document.querySelector('#waiting img.snapshot') || {}).naturalWidth > 0"))
      << evaluate("document.getElementById('waiting').innerHTML");
  httplib::Client client("127.0.0.1", port_);
  auto png = client.Get(("/api/snapshots/" + id + ".png").c_str());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
  EXPECT_NE(png->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(client.Get("/api/snapshots/999.png")->status, 404);

  ASSERT_TRUE(driver_.clickButton("id=solved-" + id));
  ASSERT_TRUE(fx().waitUntil([&] {
    for (const std::string& channel : worker.takeNotifications())
      if (channel == "farm_solved") return true;
    return false;
  }));
  EXPECT_EQ(value("SELECT action || ' ' || target || ' ' || from_addr || ' ' || outcome FROM farm.dashboard_actions "
                  "ORDER BY id DESC LIMIT 1"),
            "solved " + id + " 127.0.0.1 the worker asks its agent again");
}

// A job of two pages; page 2 repeats an item of page 1, and one title is hostile.
TEST_F(Dashboard, TheJobViewShowsPagesItemsAndPriceStatistics) {
  const std::string job = value("INSERT INTO farm.jobs (url, pages, state) VALUES ('http://m.test/search?q=j', 2, 'done') RETURNING id");
  ASSERT_TRUE(db_.exec("INSERT INTO farm.pages (job_id, page, html, bytes, url, elapsed_ms, worker, claim, items) VALUES "
                       "($1, 1, '<p onclick=x>page one</p>', 25, 'u1', 5, 'w', 1, 3), ($1, 2, '<b>two</b>', 10, 'u2', 5, 'w', 1, 1)",
                       {job}).ok());
  ASSERT_TRUE(db_.exec(R"(INSERT INTO farm.items (job_id, page, position, item_id, item) VALUES
      ($1, 1, 1, 'a', '{"title": "甲", "price_value": 10, "shop": "s1", "sales_value": 5}'),
      ($1, 1, 2, 'b', jsonb_build_object('title', $2::text, 'price_value', 20, 'shop', 's1', 'sales_value', 1)),
      ($1, 1, 3, 'c', '{"title": "丙", "price_value": 40, "shop": "s2", "sales_value": 2}'),
      ($1, 2, 1, 'a', '{"title": "甲", "price_value": 30, "shop": "s1", "sales_value": 5}'))",
                       {job, kHostileImage}).ok());
  ASSERT_TRUE(fx().navigateAndWait(*control_, origin_ + "/job/" + job));
  ASSERT_TRUE(driver_.bindToWindow(fx().lastControlWindow()));
  ASSERT_TRUE(waitFor("document.body.dataset.version >= 1"));
  // count, min, Q1, median, mean, Q3, max of 10, 20, 40, 30 as PostgreSQL computes them.
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#prices table:first-of-type td')].map(td => td.textContent).join(' ')"),
            "4 10 17.50 25 25 32.50 40");
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#prices table:nth-of-type(2) tbody tr')].map(r => r.cells[0].textContent + '=' + r.cells[1].textContent + '/' + r.cells[2].textContent).join(' ')"),
            "s1=3/20 s2=1/40");
  EXPECT_EQ(evaluate("document.querySelectorAll('#pages tbody tr').length"), "2");
  EXPECT_EQ(evaluate("document.querySelectorAll('#items tbody tr').length"), "4");
  EXPECT_NE(text("items").find(kHostileImage), std::string::npos);
  EXPECT_EQ(evaluate("typeof window.pwned"), "undefined");
  // Hiding duplicates leaves page 2's repeat out; a filter keeps what matches.
  evaluate("(document.getElementById('hide-duplicates').click(), '')");
  EXPECT_EQ(evaluate("document.querySelectorAll('#items tbody tr').length"), "3");
  evaluate("(() => { const f = document.getElementById('filter'); f.value = 's2'; f.dispatchEvent(new Event('input')); return ''; })()");
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items tbody tr')].map(r => r.cells[2].textContent).join()"), "c");
  // A page's HTML comes as plain text, never as a page.
  httplib::Client client("127.0.0.1", port_);
  auto html = client.Get(("/api/jobs/" + job + "/pages/1/html").c_str());
  ASSERT_TRUE(html);
  EXPECT_EQ(html->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(html->body, "<p onclick=x>page one</p>");
  EXPECT_EQ(client.Get(("/api/jobs/" + job + "/pages/9/html").c_str())->status, 404);
  EXPECT_EQ(client.Get("/api/jobs/999999")->status, 404);
}

// A watch of three runs: the median by run, the items with their lowest
// and current price, one item's price over time.
TEST_F(Dashboard, TheWatchViewShowsRunsChangesAndPricesOverTime) {
  const std::string watch = value(
      "INSERT INTO farm.watches (name, url, pages, every_s, tz, nominal_at, next_run_at) VALUES "
      "('tea', 'http://m.test/search?q=tea', 1, 3600, 'UTC', now(), now() + interval '1 hour') RETURNING id");
  for (int run = 0; run < 3; ++run) {
    const std::string job = value("INSERT INTO farm.jobs (url, pages, state, watch_id) VALUES ('http://m.test/search?q=tea', 1, 'done', " +
                                  watch + ") RETURNING id");
    ASSERT_TRUE(db_.exec("INSERT INTO farm.watch_runs (job_id, watch_id, complete, items, identified, changes, judged_at) "
                         "VALUES ($1, $2, true, 2, 2, $3, now() - ($4 || ' hours')::interval)",
                         {job, watch, run, std::to_string(3 - run)}).ok());
    ASSERT_TRUE(db_.exec("INSERT INTO farm.observations (watch_id, job_id, item_id, price, sales, page, position, title, shop, location, url) "
                         "VALUES ($1, $2, 'x', $3, 1, 1, 1, 'X', 's', 'l', 'u'), ($1, $2, 'y', 100, 1, 1, 2, 'Y', 's', 'l', 'u')",
                         {watch, job, std::to_string(10 + run * 5)}).ok());
  }
  ASSERT_TRUE(db_.exec("INSERT INTO farm.watch_items (watch_id, item_id, first_seen_job, last_seen_job, first_seen_at, last_seen_at, "
                       "first_price, last_price, low_price, high_price, runs_seen, title, url) VALUES "
                       "($1, 'x', 1, 3, now() - interval '3 hours', now(), 10, 20, 10, 20, 3, $2, 'u'), "
                       "($1, 'y', 1, 3, now() - interval '3 hours', now(), 100, 100, 100, 100, 3, 'Y', 'u')",
                       {watch, kHostileScript}).ok());
  ASSERT_TRUE(fx().navigateAndWait(*control_, origin_ + "/watch/" + watch));
  ASSERT_TRUE(driver_.bindToWindow(fx().lastControlWindow()));
  ASSERT_TRUE(waitFor("document.body.dataset.version >= 1"));
  EXPECT_EQ(evaluate("document.querySelectorAll('#runs tbody tr').length"), "3");
  // Median of each run, newest first: (20+100)/2, (15+100)/2, (10+100)/2.
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#runs tbody tr')].map(r => r.cells[5].textContent).join(' ')"),
            "60 57.50 55");
  EXPECT_EQ(evaluate("document.querySelectorAll('#trend polyline').length"), "1");
  EXPECT_EQ(evaluate("[...document.querySelectorAll('#items tbody tr')].map(r => r.cells[0].textContent + ':' + r.cells[3].textContent + '-' + r.cells[4].textContent).join(' ')"),
            "x:10-20 y:100-100");
  EXPECT_NE(text("items").find(kHostileScript), std::string::npos);
  EXPECT_EQ(evaluate("typeof window.pwned"), "undefined");
  evaluate("(document.querySelector('#items button.item').click(), '')");
  ASSERT_TRUE(waitFor("document.querySelector('#item-chart polyline') !== null"));
  EXPECT_EQ(evaluate("document.querySelector('#item-chart polyline').getAttribute('points').split(' ').length"), "3");
  screenshot(1920, DASHBOARD_SCREENSHOTS "/dashboard-watch-1920.png");
}

// Debian's cpp-httplib is a shared library built with OpenSSL support,
// which adds a member to httplib::Client. Code that includes the header
// without the library's definitions makes the object too small, and the
// library's constructor writes past its end (it overwrote a string beside a
// Client on this test's stack). The bytes after the object stay untouched.
TEST(HttpLibraryLayout, TheLibrarysClientFitsTheObjectOurCodeMakes) {
  constexpr unsigned char kUntouched = 0xAB;
  alignas(httplib::Client) unsigned char storage[sizeof(httplib::Client) + 32];
  std::memset(storage, kUntouched, sizeof storage);
  auto* client = new (storage) httplib::Client("127.0.0.1", 1);
  const bool untouched = std::all_of(storage + sizeof(httplib::Client), storage + sizeof storage,
                                     [](unsigned char byte) { return byte == kUntouched; });
  client->~Client();
  EXPECT_TRUE(untouched) << "sizeof(httplib::Client) here is " << sizeof(httplib::Client)
                         << "; this file is compiled without the flags of pkg-config's cpp-httplib";
}

// Without a token file, only the machine's own address; with one, every
// request needs it.
TEST_F(Dashboard, OtherAddressesNeedATokenFile) {
  ChildProcess open(CONTROLLER_EXECUTABLE, {"farm", "dashboard", "--db", url(), "--listen", "0.0.0.0:0"});
  EXPECT_EQ(open.wait(20000), 2);
  EXPECT_NE(open.errors().find("--token-file"), std::string::npos) << open.errors();

  base::TemporaryFolder folder("dashboard-token");
  const std::string tokenFile = folder.path() + "/token";
  std::ofstream(tokenFile) << "0123456789abcdef0123\n";
  ChildProcess guarded(CONTROLLER_EXECUTABLE,
                       ChildProcess::Options{{"farm", "dashboard", "--db", url(), "--listen", "127.0.0.1:0",
                                              "--token-file", tokenFile}, {}, {}, 5000});
  std::smatch match;
  const std::string line = guarded.firstLine(20000);
  ASSERT_TRUE(std::regex_match(line, match, std::regex("dashboard at http://127\\.0\\.0\\.1:(\\d+)/"))) << line;
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  EXPECT_EQ(client.Get("/api/overview")->status, 401);
  EXPECT_EQ(client.Get("/")->status, 303);
  EXPECT_EQ(client.Get("/api/overview", {{"Authorization", "Bearer wrong-token-0123456789"}})->status, 401);
  EXPECT_EQ(client.Get("/api/overview", {{"Authorization", "Bearer 0123456789abcdef0123"}})->status, 200);
  // The login form sets an HttpOnly, SameSite=Strict cookie that lets the browser in.
  auto login = client.Post("/login", "token=0123456789abcdef0123", "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  const std::string setCookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(client.Get("/api/overview", {{"Cookie", setCookie.substr(0, setCookie.find(';'))}})->status, 200);
  EXPECT_EQ(client.Post("/login", "token=nope", "application/x-www-form-urlencoded")->status, 403);
}

}  // namespace
