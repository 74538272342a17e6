// The farm's worker on its own thread, against a fake agent over real TCP
// and a real PostgreSQL; stopped with SIGTERM sent to that thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/codepage.h"
#include "base/net/signal_watch.h"
#include "controller/exit_status.h"
#include "controller/farm/dashboard/dashboard_actions.h"
#include "controller/farm/farm_export.h"
#include "controller/farm/farm_status.h"
#include "controller/farm/farm_worker.h"
#include "controller/farm/job_queue.h"
#include "controller/items/extraction_rules.h"
#include "controller/farm/queue_connection.h"
#include "controller/jobs/job_context.h"
#include "fake_agent.h"
#include <nlohmann/json.hpp>
#include "farm_database.h"

namespace controller::farm {
namespace {

using controller::testing::FakeAction;
using controller::testing::FakeAgent;
using controller::testing::pageAnswer;
using controller::testing::sendAfter;
using controller::testing::sendWhen;
using farm_testing::FarmDatabaseTest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kUrl = "http://127.0.0.1:9/search?q=123";

// A listing page as the agent sends it (GB18030): two items, its pager
// showing `page`, its next-page link leading to `page` + 1.
std::string listingPage(int page) {
  const std::string n = std::to_string(page);
  return base::ansi("<div class=\"item\" data-id=\"p") + n + base::ansi("\"><a class=\"title\" href=\"/i?p=") + n +
         base::ansi("\">连衣裙 第") + n + base::ansi("页</a><span class=\"price\">￥$59.00</span></div>"
                    "<div class=\"item\" data-id=\"every\"><a class=\"title\" href=\"/i\">衬衫</a></div>"
                    "<span class=\"current\">") +
         n + "</span><a href=\"/search?q=123&amp;page=" + std::to_string(page + 1) + base::ansi("\">下一页</a>");
}

// The site's verification page as the agent reads it: logged in ("退出"),
// no pager, no items.
const std::string kVerificationPage = base::ansi("<a href=\"/logout\">退出</a><div id=\"nc\">请按住滑块，拖动到最右边</div>");

std::string nextUrl(int page) { return kUrl + "&page=" + std::to_string(page + 1); }

std::vector<FakeAction> loggedIn() { return {sendAfter(10, "A0010$1$" + base::ansi("小明") + "$")}; }

std::vector<FakeAction> pageAfter(int delayMs, const std::vector<std::string>& fields) {
  return {sendAfter(delayMs, pageAnswer(listingPage(std::stoi(fields[2]))))};
}

// Tasks the fake agent received, keep-alives left out.
std::vector<std::string> tasks(const FakeAgent& agent) {
  std::vector<std::string> result;
  for (const std::string& batch : agent.batches())
    if (batch != "A0000") result.push_back(batch);
  return result;
}

class WorkerTest : public FarmDatabaseTest {
 protected:
  void SetUp() override {
    FarmDatabaseTest::SetUp();
    LinkOptions options;
    options.port = 0;
    options.minGap = milliseconds(30);
    options.goneAfter = milliseconds(300);
    link_ = std::make_unique<AgentLink>(options);
    ASSERT_TRUE(link_->listen().ok());
    settings_.name = "alice-worker";
    settings_.account = "alice";
    settings_.answerTimeout = milliseconds(3000);
    settings_.loginCheckEvery = milliseconds(300);
    settings_.idlePollMax = milliseconds(200);
    settings_.queue.lease = milliseconds(3000);
    settings_.queue.maxAttempts = 2;
    settings_.queue.retryDelay = milliseconds(100);
    settings_.rules = &builtInRules();
  }

  void TearDown() override {
    stop();
    if (agent_) agent_->stop();
  }

  long long add(int pages, std::optional<std::string> account = std::nullopt, const std::string& url = kUrl) {
    JobQueue queue(db_, settings_.queue);
    const StatusOr<long long> id = queue.add(NewJob{url, pages, account, 0});
    EXPECT_EQ(id.status().toString(), "ok");
    return id.ok() ? *id : 0;
  }

  void startAgent(FakeAgent::Script script) {
    if (agent_) agent_->stop();
    agent_ = std::make_unique<FakeAgent>(link_->port(), std::move(script));
    agent_->start();
  }

  void startWorker() {
    thread_ = std::thread([this] {
      base::SignalWatch signals;
      link_->watch(signals.fd());
      JobContext job{*link_, out_, err_};
      job.signals = &signals;
      QueueConnection connection(url());
      if (const Status opened = connection.open(); !opened.ok()) {
        err_ << opened.message();
        exitCode_ = -1;
        return;
      }
      exitCode_ = exitWith(FarmWorker(job, connection, settings_).run(), err_);
      link_->unwatch(signals.fd());
    });
  }

  // SIGTERM to the worker's thread, and SIGINT too for `twice` (the same
  // signal sent twice would arrive once); waits for the thread to end.
  void stop(bool twice = false) {
    if (!thread_.joinable()) return;
    ::pthread_kill(thread_.native_handle(), SIGTERM);
    if (twice) ::pthread_kill(thread_.native_handle(), SIGINT);
    thread_.join();
  }

  // Waits until the query yields "t"; false after `timeoutMs`.
  bool eventually(const std::string& sql, int timeoutMs = 20000) {
    const Clock::time_point end = Clock::now() + milliseconds(timeoutMs);
    while (Clock::now() < end) {
      if (value(sql) == "t") return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }

  // Transactions committed in the test's database during `span`, as the
  // server counts them (its counters may lag by up to a second).
  long long transactionsDuring(milliseconds span) {
    auto committed = [&] {
      db_.exec("SELECT pg_stat_clear_snapshot()");
      return std::atoll(value("SELECT xact_commit FROM pg_stat_database WHERE datname = current_database()").c_str());
    };
    const long long before = committed();
    std::this_thread::sleep_for(span);
    std::this_thread::sleep_for(milliseconds(1100));  // the counters of the span reach the server
    return committed() - before;
  }

  std::string pagesOf(long long job) {
    return value("SELECT string_agg(page || ':' || worker || '/' || claim, ' ' ORDER BY page) FROM farm.pages "
                 "WHERE job_id = " +
                 std::to_string(job));
  }

  std::string log() const { return "out:\n" + out_.str() + "err:\n" + err_.str(); }

  WorkerSettings settings_;
  std::unique_ptr<AgentLink> link_;
  std::unique_ptr<FakeAgent> agent_;
  std::thread thread_;
  std::atomic<int> exitCode_{-2};
  // Written by the worker's thread; read after it ended.
  std::ostringstream out_, err_;
};

// The login is checked before the first page; page k is asked with the
// URL the next-page link of page k-1 leads to; jobs for other accounts stay.
TEST_F(WorkerTest, WorksItsAccountsAndUnassignedJobsPageByPage) {
  const long long forAlice = add(3, "alice");
  const long long forBob = add(1, "bob");
  const long long forAnyone = add(2, std::nullopt, kUrl + "&s=2");
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT count(*) = 2 FROM farm.jobs WHERE state = 'done'")) << log();
  stop();
  EXPECT_EQ(exitCode_, 0) << log();

  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{
                                "A0010$" + kUrl + "$",
                                "A0020$" + kUrl + "$1$",
                                "A0020$" + nextUrl(1) + "$2$",
                                "A0020$" + nextUrl(2) + "$3$",
                                "A0020$" + kUrl + "&s=2$1$",
                                "A0020$" + nextUrl(1) + "$2$",
                            }));
  EXPECT_EQ(pagesOf(forAlice), "1:alice-worker/1 2:alice-worker/1 3:alice-worker/1");
  EXPECT_EQ(pagesOf(forAnyone), "1:alice-worker/1 2:alice-worker/1");
  EXPECT_EQ(value("SELECT state FROM farm.jobs WHERE id = " + std::to_string(forBob)), "pending");
  // Stored in UTF-8 with the length the agent gave, where it was found and
  // where its link leads.
  EXPECT_EQ(value("SELECT html FROM farm.pages WHERE job_id = " + std::to_string(forAlice) + " AND page = 2"),
            base::ansiToUtf8(listingPage(2)));
  EXPECT_EQ(value("SELECT bytes || ' ' || url || ' ' || next_url FROM farm.pages WHERE job_id = " +
                  std::to_string(forAlice) + " AND page = 2"),
            std::to_string(listingPage(2).size()) + " " + nextUrl(1) + " " + nextUrl(2));
  // The items of each page, found by the rules, with it.
  EXPECT_EQ(value("SELECT string_agg(page || ':' || items, ' ' ORDER BY page) FROM farm.pages WHERE job_id = " +
                  std::to_string(forAlice)),
            "1:2 2:2 3:2");
  EXPECT_EQ(value("SELECT string_agg(position || '/' || item_id || '/' || (item->>'title') || '/' || "
                  "coalesce(item->>'price_value', '-') || '/' || (item->>'url'), ' ' ORDER BY position) FROM farm.items "
                  "WHERE job_id = " + std::to_string(forAlice) + " AND page = 2"),
            "1/p2/连衣裙 第2页/59/http://127.0.0.1:9/i?p=2 2/every/衬衫/-/http://127.0.0.1:9/i");
  // When each page's task went out, and how long after the one before.
  EXPECT_EQ(value("SELECT string_agg((task_gap_ms IS NULL)::text || '/' || (task_sent_at <= stored_at)::text || '/' || "
                  "(coalesce(task_gap_ms, 30) >= 30)::text, ' ' ORDER BY page) FROM farm.pages WHERE job_id = " +
                  std::to_string(forAlice)),
            "true/true/true false/true/true false/true/true");
  EXPECT_EQ(value("SELECT count(*) FROM farm.workers"), "0");  // a stopped worker leaves no row
  EXPECT_NE(out_.str().find("job " + std::to_string(forAlice) + " page 3/3: "), std::string::npos) << log();
}

// The worker's row is written often (its state, a heartbeat), and a lost or
// failing database is as often first met there: it is said, as a failed
// statement of the queue is. A trigger refuses the idle row and counts the
// refusals in a sequence, which a rolled-back statement does not undo.
TEST_F(WorkerTest, ARowOfTheBoardThatCannotBeWrittenIsSaid) {
  ASSERT_TRUE(db_.exec("CREATE SEQUENCE refused_rows").ok());
  ASSERT_TRUE(db_.exec("CREATE FUNCTION refuse_idle() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                       "IF NEW.state = 'idle' THEN PERFORM nextval('refused_rows'); "
                       "RAISE EXCEPTION 'the board is closed'; END IF; RETURN NEW; END $$")
                  .ok());
  ASSERT_TRUE(db_.exec("CREATE TRIGGER refuse_idle BEFORE INSERT OR UPDATE ON farm.workers "
                       "FOR EACH ROW EXECUTE FUNCTION refuse_idle()")
                  .ok());
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT last_value >= 1 AND is_called FROM refused_rows")) << log();
  // It goes on working all the same.
  const long long job = add(1);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(job))) << log();
  stop();
  EXPECT_EQ(exitCode_, 0) << log();
  EXPECT_NE(err_.str().find("error: database: ERROR:  the board is closed"), std::string::npos) << log();
}

// A job whose last worker vanished after page 2: the new worker shows its
// agent page 2 (the login check opens it), so that the click leads to page 3.
TEST_F(WorkerTest, ResumesALapsedJobAfterShowingTheAgentThePageBefore) {
  const long long id = add(4);
  {
    JobQueue queue(db_, settings_.queue);
    ClaimedJob job;
    ASSERT_EQ(queue.claim("gone-worker", "carol", job), QueueOutcome::kOk);
    bool finished = false;
    for (int page = 1; page <= 2; ++page) {
      PageRecord record;
      record.page = page;
      record.html = "<p>old</p>";
      record.url = page == 1 ? kUrl : nextUrl(1);
      record.nextUrl = nextUrl(page) + "&via=link";
      ASSERT_EQ(queue.storePage(job.lease, record, &finished), QueueOutcome::kOk);
    }
    ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET lease_until = now() - interval '1 second'").ok());
  }
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs")) << log();
  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{
                                "A0010$" + nextUrl(1) + "$",
                                "A0020$" + nextUrl(2) + "&via=link$3$",
                                "A0020$" + nextUrl(3) + "$4$",
                            }));
  EXPECT_EQ(pagesOf(id), "1:gone-worker/1 2:gone-worker/1 3:alice-worker/2 4:alice-worker/2");
}

TEST_F(WorkerTest, APageWithoutAnswerIsTriedAgainThenTheJobIsDead) {
  settings_.answerTimeout = milliseconds(300);
  const long long id = add(2);
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    return {};  // the page never comes
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'dead' FROM farm.jobs")) << log();
  EXPECT_EQ(value("SELECT failures || ' ' || last_error FROM farm.jobs"),
            "2 page 1: no answer showing page 1 within 0.3 s");
  EXPECT_EQ(value("SELECT claims FROM farm.jobs"), "2");
  // The worker goes on: it takes the next job.
  const long long next = add(1);
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    return pageAfter(10, fields);
  });
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(next))) << log();
  stop();
  EXPECT_NE(err_.str().find("job " + std::to_string(id) + " is dead: page 1: no answer"), std::string::npos) << log();
}

// "A0020$9$": the job goes back to the queue without a counted failure, the
// worker takes no job and asks for the login state until it is back, then
// resumes the job where it stopped.
TEST_F(WorkerTest, ALoggedOutAgentSendsTheJobBackUntilALoginCheckFindsItLoggedIn) {
  const long long id = add(3, "alice");
  std::atomic<int> logins{0}, loggedOutAnswers{0};
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") {
      int n = ++logins;
      if (n == 1 || n >= 4) return loggedIn();  // before the job, and after two checks
      return {sendAfter(10, "A0010$0")};
    }
    if (fields[2] == "2" && loggedOutAnswers++ == 0) return {sendAfter(10, "A0020$9$")};
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'waiting for a login' FROM farm.workers")) << log();
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || coalesce(lease_owner, '-') FROM farm.jobs"),
            "pending 0 -");
  std::ostringstream status;
  ASSERT_EQ(printFarmStatus(db_, status).toString(), "ok");
  EXPECT_NE(status.str().find("accounts waiting for a login: alice\n"), std::string::npos) << status.str();
  EXPECT_NE(status.str().find("alice-worker  account alice  waiting for a login"), std::string::npos)
      << status.str();
  EXPECT_NE(status.str().find("walls over the last day:\n  account alice: 1 page(s), 0 verification page(s) (0.0 "
                              "per 100 pages), 1 logged-out answer(s) (100.0 per 100 pages)\n"),
            std::string::npos)
      << status.str();
  EXPECT_EQ(value("SELECT kind || ' ' || job_id || ' ' || page || ' ' || (slowed_until IS NULL) FROM farm.walls"),
            "logged out " + std::to_string(id) + " 2 true");

  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs")) << log();
  // Before the job; twice not logged in; logged in; and once more on page 1,
  // so that the agent's click leads to page 2.
  EXPECT_EQ(logins, 5);
  EXPECT_EQ(pagesOf(id), "1:alice-worker/1 2:alice-worker/2 3:alice-worker/2");
  EXPECT_EQ(value("SELECT failures FROM farm.jobs"), "0");
}

// An agent that reads a job's page as logged out while its login check, on
// the site's root page, finds the account logged in: the page is at fault.
// Each time counts as a failed try; the second in a row leaves the job dead
// with a word on its URL, and the worker goes on with other jobs.
TEST_F(WorkerTest, APageReadAsLoggedOutWhileTheAccountIsLoggedInKillsTheJobTheSecondTime) {
  settings_.queue.maxAttempts = 5;
  const std::string plainPage = "http://127.0.0.1:9/plain?q=1";
  const long long bad = add(2, std::nullopt, plainPage);
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    if (fields[1] == plainPage) return {sendAfter(10, "A0020$9$")};
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'dead' FROM farm.jobs WHERE id = " + std::to_string(bad))) << log();
  EXPECT_EQ(value("SELECT failures || ' ' || false_logouts || ' ' || last_error FROM farm.jobs"),
            "2 2 page 1: the page of this job reads as logged out while the account is logged in: check its URL");
  const long long good = add(1);
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(good))) << log();
  stop();
  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{
                                "A0010$" + plainPage + "$",
                                "A0020$" + plainPage + "$1$",
                                "A0010$http://127.0.0.1:9/$",
                                "A0020$" + plainPage + "$1$",
                                "A0010$http://127.0.0.1:9/$",
                                "A0020$" + kUrl + "$1$",
                            }));
  EXPECT_NE(err_.str().find("job " + std::to_string(bad) + " page 1: read as logged out while the account is logged "
                            "in; the job is dead (check its URL)"),
            std::string::npos)
      << log();
}

// One signal: the page at hand is finished and stored, the job given back.
// Two: the worker leaves at once, the page unstored, the job given back.
TEST_F(WorkerTest, AStopFinishesThePageAtHandAndGivesTheJobBack) {
  for (int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " signal(s)");
    TearDown();
    SetUp();
    const long long id = add(5);
    startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
      if (fields[0] == "A0010") return loggedIn();
      return pageAfter(fields[2] == "1" ? 10 : 700, fields);
    });
    startWorker();
    ASSERT_TRUE(eventually("SELECT page = 2 FROM farm.workers")) << log();
    stop(signals == 2);
    EXPECT_EQ(exitCode_, 0);
    EXPECT_EQ(value("SELECT max(page) FROM farm.pages"), signals == 1 ? "2" : "1") << log();
    EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || coalesce(lease_owner, '-') FROM farm.jobs WHERE id = " +
                    std::to_string(id)),
              "pending 0 -")
        << log();
    EXPECT_NE(out_.str().find("given back"), std::string::npos) << log();
  }
}

// The agent goes away right after page 1, before the task of page 2 could
// reach it: a counted failure, the job back in the queue; the worker waits
// for an agent and resumes with it, which never sees the abandoned task.
TEST_F(WorkerTest, AnAgentGoneMidJobCostsATryAndTheWorkerWaitsForItsReturn) {
  const long long id = add(3);
  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    FakeAction exit;
    exit.kind = FakeAction::kExit;
    return {sendAfter(10, pageAnswer(listingPage(1))), exit};
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT failures = 1 FROM farm.jobs")) << log();
  EXPECT_EQ(value("SELECT state || ' ' || last_error FROM farm.jobs"), "pending page 2: the agent went away");
  EXPECT_TRUE(eventually("SELECT state = 'waiting for its agent' FROM farm.workers")) << log();

  startAgent([](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    return pageAfter(10, fields);
  });
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs")) << log();
  // The new agent is asked for its login first, on page 1, then clicks on.
  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{"A0010$" + kUrl + "$", "A0020$" + nextUrl(1) + "$2$",
                                                     "A0020$" + nextUrl(2) + "$3$"}));
  EXPECT_EQ(pagesOf(id), "1:alice-worker/1 2:alice-worker/2 3:alice-worker/2");
}

// The agent moves to a new connection (as it does after 50 polls without
// data, say while the worker was stopped) just as a task reached the old
// one: the task goes out again on the new connection.
TEST_F(WorkerTest, ATaskWhoseConnectionClosedIsSentAgainOnTheNewOne) {
  settings_.answerTimeout = milliseconds(10000);
  const long long id = add(2);
  std::atomic<int> firstPages{0};
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    if (fields[2] == "1" && firstPages++ == 0) {
      FakeAction reconnect;
      reconnect.kind = FakeAction::kReconnect;
      return {reconnect};
    }
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs", 8000)) << log();
  EXPECT_EQ(value("SELECT claims || ' ' || failures FROM farm.jobs"), "1 0");
  EXPECT_EQ(tasks(*agent_), (std::vector<std::string>{"A0010$" + kUrl + "$", "A0020$" + kUrl + "$1$",
                                                     "A0020$" + kUrl + "$1$", "A0020$" + nextUrl(1) + "$2$"}));
  EXPECT_EQ(pagesOf(id), "1:alice-worker/1 2:alice-worker/1");
}

// The lease passes to another worker while a page is on its way: the page
// is not stored under the lost lease, whether the store finds out (the page
// comes before the next renewal) or a renewal does (it comes after), and the
// worker goes on with other jobs.
TEST_F(WorkerTest, APageArrivingAfterTheLeasePassedOnIsRefused) {
  for (int delayMs : {800, 2500}) {
    SCOPED_TRACE("page 2 after " + std::to_string(delayMs) + " ms");
    TearDown();
    SetUp();
    const long long taken = add(3);
    startAgent([delayMs](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
      if (fields[0] == "A0010") return loggedIn();
      return pageAfter(fields[2] == "2" ? delayMs : 10, fields);
    });
    startWorker();
    ASSERT_TRUE(eventually("SELECT page = 2 FROM farm.workers")) << log();
    ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET lease_until = now() - interval '1 second'").ok());
    QueueSettings longLease = settings_.queue;
    longLease.lease = std::chrono::minutes(5);
    JobQueue other(db_, longLease);
    ClaimedJob job;
    ASSERT_EQ(other.claim("other-worker", "bob", job), QueueOutcome::kOk);
    ASSERT_EQ(job.lease.job, taken);

    // Idle again, it looks at the queue now and then, not in a loop.
    ASSERT_TRUE(eventually("SELECT state = 'idle' FROM farm.workers")) << log();
    EXPECT_LT(transactionsDuring(milliseconds(1500)), 200) << log();

    const long long next = add(1);
    ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(next))) << log();
    EXPECT_EQ(pagesOf(taken), "1:alice-worker/1");
    EXPECT_EQ(value("SELECT lease_owner FROM farm.jobs WHERE id = " + std::to_string(taken)), "other-worker");
    stop();
    EXPECT_NE(err_.str().find("job " + std::to_string(taken) + " page 2: not stored, the lease was lost"),
              std::string::npos)
        << log();
  }
}


// The end of a listing before the pages asked for: a page without a
// "下一页" link, or one whose pager counts no more pages, ends the job as
// done there; nothing more is asked, and export's manifest says so.
TEST_F(WorkerTest, TheListingsLastPageEndsTheJobAsDone) {
  struct Case {
    const char* name;
    int lastPage;
    std::function<std::string(int)> page;
  };
  const std::vector<Case> cases = {
      {"no next link on page 3", 3,
       [](int page) {
         std::string html = listingPage(page);
         if (page == 3) html.resize(html.find("<a href=\"/search"));
         return html;
       }},
      {"the pager counts 2 pages", 2,
       [](int page) { return listingPage(page) + base::ansi("<div class=\"pager\"><span class=\"total\">共2页</span></div>"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const long long id = add(5);
    startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
      if (fields[0] == "A0010") return loggedIn();
      return {sendAfter(10, pageAnswer(c.page(std::stoi(fields[2]))))};
    });
    startWorker();
    ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs")) << log();
    stop();
    EXPECT_EQ(value("SELECT failures FROM farm.jobs"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM farm.pages"), std::to_string(c.lastPage));
    EXPECT_EQ(tasks(*agent_).size(), static_cast<size_t>(1 + c.lastPage)) << log();  // the login check and the pages
    EXPECT_NE(out_.str().find("job " + std::to_string(id) + ": done (the listing has only " +
                              std::to_string(c.lastPage) + " pages)"),
              std::string::npos)
        << log();

    const std::string dir = ::testing::TempDir() + "/farm-listing-end-" + std::to_string(::getpid());
    std::ostringstream out, err;
    ASSERT_EQ(exitWith(exportJob(db_, id, dir, /*replace=*/true, out), err), 0) << err.str();
    EXPECT_NE(out.str().find("job " + std::to_string(id) + " is done: the listing has only " +
                             std::to_string(c.lastPage) + " pages"),
              std::string::npos)
        << out.str();
    std::ifstream manifest(dir + "/manifest.jsonl");
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(manifest, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), static_cast<size_t>(c.lastPage));
    for (const nlohmann::json& line : lines)
      EXPECT_EQ(line.value("end_of_listing", false), line["page"] == c.lastPage) << line.dump();
    std::filesystem::remove_all(dir);
  }
}

// The site's verification page instead of page 2: the worker says so, in
// its log and in status, and waits, renewing its lease, with no try
// counted; the page that comes once it is solved is stored and the job goes
// on. Past --wall-timeout the job goes back to the queue, again uncounted.
// The agent's snapshot folder, removed at the end.
struct SnapshotFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("snapshots-" + std::to_string(::getpid()));
  SnapshotFolder() { std::filesystem::create_directories(path); }
  ~SnapshotFolder() { std::filesystem::remove_all(path); }
  std::string file() const { return (path / "main.png").string(); }
  void draw(const std::string& bytes) const { std::ofstream(file(), std::ios::binary) << bytes; }
};

// While the login waits, the agent's main.png is in farm.snapshots (again
// when it changes); marked solved, the worker asks the agent at once, long
// before its next check, and the snapshot goes.
TEST_F(WorkerTest, AWaitingLoginKeepsTheSnapshotUntilMarkedSolved) {
  const SnapshotFolder folder;
  auto draw = [&](const std::string& bytes) { folder.draw(bytes); };
  draw("first picture");
  settings_.snapshotPath = folder.file();
  settings_.loginCheckEvery = milliseconds(60'000);
  std::atomic<bool> scanned{false};
  std::atomic<int> logins{0};
  add(1, "alice");
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") {
      ++logins;
      return scanned ? loggedIn() : std::vector<FakeAction>{sendAfter(10, "A0010$0")};
    }
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT convert_from(png, 'UTF8') = 'first picture' AND account = 'alice' "
                         "FROM farm.snapshots")) << log();
  draw("the QR code, refreshed");
  ASSERT_TRUE(eventually("SELECT convert_from(png, 'UTF8') = 'the QR code, refreshed' FROM farm.snapshots")) << log();
  ASSERT_TRUE(eventually("SELECT state = 'waiting for a login' FROM farm.workers")) << log();
  EXPECT_EQ(logins, 1);

  DashboardAction notWaiting{"solved", 0, "127.0.0.1", "s"};
  const StatusOr<ActionResult> early = performAction(db_, notWaiting);
  ASSERT_EQ(early.status().toString(), "ok");
  EXPECT_FALSE(early->done) << early->message;
  scanned = true;  // the operator scans the code, then marks it solved
  DashboardAction solved{"solved", std::stoll(value("SELECT id FROM farm.workers")), "127.0.0.1", "s"};
  const StatusOr<ActionResult> marked = performAction(db_, solved);
  ASSERT_EQ(marked.status().toString(), "ok");
  ASSERT_TRUE(marked->done) << marked->message;
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs", 10'000)) << log();
  ASSERT_TRUE(eventually("SELECT count(*) = 0 FROM farm.snapshots", 5'000)) << log();
  EXPECT_EQ(logins, 2);  // before the job, and once marked solved
}

// A verification page keeps the snapshot too; marked solved, the page is
// asked for again at once (this agent would not send it by itself).
TEST_F(WorkerTest, AVerificationPageMarkedSolvedIsAskedForAgainAtOnce) {
  const SnapshotFolder folder;
  folder.draw("the slider");
  settings_.snapshotPath = folder.file();
  std::atomic<int> asked{0};
  add(2, "alice");
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    if (fields[2] == "2" && asked++ == 0) return {sendAfter(10, pageAnswer(kVerificationPage))};
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT w.state = 'verification page' AND convert_from(s.png, 'UTF8') = 'the slider' "
                         "FROM farm.workers w JOIN farm.snapshots s USING (instance)")) << log();
  DashboardAction solved{"solved", std::stoll(value("SELECT id FROM farm.workers")), "127.0.0.1", "s"};
  const StatusOr<ActionResult> marked = performAction(db_, solved);
  ASSERT_EQ(marked.status().toString(), "ok");
  ASSERT_TRUE(marked->done) << marked->message;
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs", 10'000)) << log();
  ASSERT_TRUE(eventually("SELECT count(*) = 0 FROM farm.snapshots", 5'000)) << log();
  EXPECT_EQ(asked, 2);
}

TEST_F(WorkerTest, AVerificationPageIsWaitedOutWithAPersonInTheLoop) {
  settings_.snapshotPath = "/views/main.png";
  settings_.pace.ms = 150;
  settings_.queue.lease = milliseconds(1500);  // the wait outlasts the lease: it is renewed
  std::atomic<bool> solved{false};
  const long long id = add(3, "alice");
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    // The agent opens the page again by itself once the slider is solved.
    if (fields[2] == "2") return {sendAfter(10, pageAnswer(kVerificationPage)), sendWhen([&] { return solved.load(); }, pageAnswer(listingPage(2)))};
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'verification page' FROM farm.workers")) << log();
  std::ostringstream status;
  ASSERT_EQ(printFarmStatus(db_, status).toString(), "ok");
  EXPECT_NE(status.str().find("verification pages:\n  account alice: verification page on job " + std::to_string(id) +
                              " page 2: solve it in the agent's window (it shows in /views/main.png)\n"),
            std::string::npos)
      << status.str();
  std::this_thread::sleep_for(milliseconds(2000));  // longer than the lease
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || claims FROM farm.jobs"), "leased 0 1");
  solved = true;  // the person drags the slider
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs")) << log();
  EXPECT_EQ(pagesOf(id), "1:alice-worker/1 2:alice-worker/1 3:alice-worker/1");
  EXPECT_EQ(value("SELECT failures FROM farm.jobs"), "0");
  EXPECT_NE(err_.str().find("account alice: verification page on job " + std::to_string(id) +
                            " page 2: solve it in the agent's window (it shows in /views/main.png)"),
            std::string::npos)
      << log();
  // The wall is the account's: its pace doubles, twice 150 ms before page 3.
  EXPECT_GE(std::stoll(value("SELECT task_gap_ms FROM farm.pages WHERE page = 3")), 300);
  EXPECT_EQ(value("SELECT kind || ' ' || page || ' ' || (slowed_until > now() + interval '59 minutes') "
                  "FROM farm.walls WHERE account = 'alice'"),
            "verification page 2 true");
  std::ostringstream after;
  ASSERT_EQ(printFarmStatus(db_, after).toString(), "ok");
  EXPECT_NE(after.str().find("walls over the last day:\n  account alice: 3 page(s), 1 verification page(s) (33.3 "
                             "per 100 pages), 0 logged-out answer(s) (0.0 per 100 pages); pace doubled for "),
            std::string::npos)
      << after.str();
  // Another worker of the account takes the slowdown over from the table.
  stop();
  const long long next = add(3, "alice");
  startWorker();
  ASSERT_TRUE(eventually("SELECT state = 'done' FROM farm.jobs WHERE id = " + std::to_string(next))) << log();
  EXPECT_EQ(value("SELECT bool_and(task_gap_ms >= 300) FROM farm.pages WHERE page > 1 AND job_id = " +
                  std::to_string(next)),
            "t");

  // Never solved: back to the queue after the wall timeout, uncounted.
  TearDown();
  SetUp();
  settings_.wallTimeout = milliseconds(500);
  const long long walled = add(2, "alice");
  startAgent([&](const std::vector<std::string>& fields) -> std::vector<FakeAction> {
    if (fields[0] == "A0010") return loggedIn();
    if (fields[2] == "2") return {sendAfter(10, pageAnswer(kVerificationPage)), sendAfter(100, pageAnswer(kVerificationPage))};
    return pageAfter(10, fields);
  });
  startWorker();
  ASSERT_TRUE(eventually("SELECT claims >= 2 FROM farm.jobs")) << log();
  stop();
  EXPECT_EQ(value("SELECT state || ' ' || failures FROM farm.jobs"), "pending 0");
  EXPECT_NE(err_.str().find("job " + std::to_string(walled) +
                            " page 2: the verification page was not solved within 0.5 s (--wall-timeout)"),
            std::string::npos)
      << log();
  EXPECT_NE(out_.str().find("given back (the verification page was not solved)"), std::string::npos) << log();
}

}  // namespace
}  // namespace controller::farm
