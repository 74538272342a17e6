// The queue on a real PostgreSQL: claims, leases, fenced writes, retries.
// A lapsed lease is made by moving its deadline into the past, so nothing
// here waits for a clock.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "controller/farm/farm_schema.h"
#include "controller/farm/job_queue.h"
#include "farm_database.h"

namespace controller::farm {
namespace {

using farm_testing::FarmDatabaseTest;

PageRecord pageRecord(int page, const std::string& url = "http://m.test/s?q=1") {
  PageRecord record;
  record.page = page;
  record.html = "<p>page " + std::to_string(page) + "</p>";
  record.bytes = record.html.size();
  record.url = url + "&page=" + std::to_string(page);
  record.nextUrl = url + "&page=" + std::to_string(page + 1);
  record.elapsedMs = 1500;
  return record;
}

class JobQueueTest : public FarmDatabaseTest {
 protected:
  void SetUp() override {
    FarmDatabaseTest::SetUp();
    settings_.lease = std::chrono::seconds(30);
    settings_.maxAttempts = 3;
    settings_.retryDelay = std::chrono::seconds(10);
    settings_.maxRetryDelay = std::chrono::seconds(25);
  }

  long long add(int pages, std::optional<std::string> account = std::nullopt, int priority = 0) {
    JobQueue queue(db_, settings_);
    const StatusOr<long long> id = queue.add(NewJob{"http://m.test/s?q=1", pages, account, priority});
    EXPECT_EQ(id.status().toString(), "ok");
    return id.ok() ? *id : 0;
  }

  // The job's lease runs out now, as if its worker had stopped answering.
  void lapse(long long job) {
    ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET lease_until = now() - interval '1 second' WHERE id = $1", {job}).ok());
  }

  std::string state(long long job) { return value("SELECT state FROM farm.jobs WHERE id = " + std::to_string(job)); }

  QueueSettings settings_;
};

TEST_F(JobQueueTest, SchemaStepsRunOnceAndTheVersionIsChecked) {
  std::string error;
  const StatusOr<int> again = migrateSchema(db_);
  ASSERT_EQ(again.status().toString(), "ok");
  EXPECT_EQ(*again, latestSchemaVersion());  // already there: nothing ran
  EXPECT_EQ(checkSchema(db_).toString(), "ok");

  // Several programs starting at once on a fresh database take turns.
  ASSERT_TRUE(farm_testing::server().createDatabase("fresh_concurrent", &error)) << error;
  const std::string fresh = farm_testing::server().connectionString("fresh_concurrent");
  {
    PgConnection empty;
    ASSERT_EQ(empty.open(fresh).toString(), "ok");
    const Status empty_ = checkSchema(empty);
    EXPECT_EQ(empty_.kind(), StatusKind::kDatabase);
    EXPECT_EQ(empty_.message(), "the database holds no farm tables yet; run 'controller farm init --db URL' first");
  }
  std::atomic<int> created{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      PgConnection connection;
      if (!connection.open(fresh).ok()) {
        ++failed;
        return;
      }
      const StatusOr<int> found = migrateSchema(connection);
      if (!found.ok()) ++failed;
      else if (*found == 0) ++created;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(created, 1);

  // Tables of an earlier version are brought up to date with what they hold.
  ASSERT_TRUE(farm_testing::server().createDatabase("at_version_1", &error)) << error;
  {
    PgConnection older;
    ASSERT_EQ(older.open(farm_testing::server().connectionString("at_version_1")).toString(), "ok");
    ASSERT_EQ(migrateSchema(older, 1).status().toString(), "ok");
    JobQueue queue(older, QueueSettings{});
    const StatusOr<long long> added = queue.add(NewJob{"http://m.test/s?q=1", 2, std::nullopt, 0});
    ASSERT_EQ(added.status().toString(), "ok");
    const long long id = *added;
    ASSERT_TRUE(older.exec("INSERT INTO farm.pages (job_id, page, html, bytes, url, elapsed_ms, worker, claim) "
                           "VALUES ($1, 1, '<p>kept</p>', 11, 'http://m.test/s?q=1', 5, 'w', 1)",
                           {id})
                    .ok());
    EXPECT_NE(checkSchema(older).message().find("at version 1; run 'controller farm init --db URL'"),
              std::string::npos);
    const StatusOr<int> brought = migrateSchema(older);
    ASSERT_EQ(brought.status().toString(), "ok");
    EXPECT_EQ(*brought, 1);
    EXPECT_EQ(checkSchema(older).toString(), "ok");
    PgResult kept = older.exec("SELECT html, items IS NULL, (SELECT count(*) FROM farm.items) FROM farm.pages");
    EXPECT_EQ(kept.text(0, 0) + " " + kept.text(0, 1) + " " + kept.text(0, 2), "<p>kept</p> t 0");
  }

  // Tables made by a newer program are left alone.
  ASSERT_TRUE(db_.exec("UPDATE farm.schema_version SET version = 99").ok());
  EXPECT_NE(migrateSchema(db_).status().message().find("version 99, newer than this controller knows"),
            std::string::npos);
  EXPECT_EQ(checkSchema(db_).kind(), StatusKind::kDatabase);
  ASSERT_TRUE(db_.exec("UPDATE farm.schema_version SET version = 0").ok());
  EXPECT_NE(checkSchema(db_).message().find("run 'controller farm init --db URL'"), std::string::npos);
}

TEST_F(JobQueueTest, ClaimsTakeHigherPriorityFirstAndOnlyTheWorkersAccount) {
  const long long plain = add(2);
  const long long urgentForBob = add(2, "bob", 5);
  const long long forAlice = add(2, "alice", 9);
  const long long urgent = add(2, std::nullopt, 5);
  JobQueue queue(db_, settings_);
  std::vector<long long> order;
  for (ClaimedJob job; queue.claim("w-bob", "bob", job) == QueueOutcome::kOk;) order.push_back(job.lease.job);
  EXPECT_EQ(order, (std::vector<long long>{urgentForBob, urgent, plain}));
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w-alice", "alice", job), QueueOutcome::kOk);
  EXPECT_EQ(job.lease.job, forAlice);
  EXPECT_EQ(job.account, std::optional<std::string>("alice"));
  EXPECT_EQ(job.nextPage, 1);
  EXPECT_EQ(job.nextUrl, "http://m.test/s?q=1");
  EXPECT_EQ(job.shownUrl, "");
  EXPECT_EQ(queue.claim("w-alice", "alice", job), QueueOutcome::kNothing);
}

TEST_F(JobQueueTest, ConcurrentWorkersNeverClaimTheSameJob) {
  for (int i = 0; i < 40; ++i) add(1);
  std::mutex mutex;  // guards: claimed
  std::multiset<long long> claimed;
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      PgConnection connection;
      if (!connection.open(url()).ok()) return;
      JobQueue queue(connection, settings_);
      for (ClaimedJob job; queue.claim("w" + std::to_string(w), "any", job) == QueueOutcome::kOk;) {
        std::lock_guard<std::mutex> lock(mutex);
        claimed.insert(job.lease.job);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(claimed.size(), 40u);
  EXPECT_EQ(std::set<long long>(claimed.begin(), claimed.end()).size(), 40u);
}

// Pages are stored once each and in one statement with the job's progress;
// the last one finishes the job. Values travel bound, quotes and all.
TEST_F(JobQueueTest, StoringPagesRenewsTheLeaseAndTheLastFinishesTheJob) {
  const long long id = add(2);
  JobQueue queue(db_, settings_);
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w1", "a", job), QueueOutcome::kOk);
  PageRecord first = pageRecord(1);
  first.html = "<p title=\"x\">it's 连衣裙 $5 \\ ');DROP TABLE farm.pages;--</p>";
  first.itemsJson = R"([{"page":1,"position":1,"id":"a1","title":"连衣裙","duplicate_of_page":null},)"
                    R"({"page":1,"position":2,"id":"","title":"it's"}])";
  first.items = 2;
  first.totalPages = 100;
  bool finished = true;
  ASSERT_EQ(queue.storePage(job.lease, first, &finished), QueueOutcome::kOk);
  EXPECT_FALSE(finished);
  // Stored again (its answer was lost on the way back): still one row, and
  // its items once.
  ASSERT_EQ(queue.storePage(job.lease, first, &finished), QueueOutcome::kOk);
  EXPECT_EQ(value("SELECT count(*) FROM farm.pages"), "1");
  EXPECT_EQ(value("SELECT items || ' ' || total_pages FROM farm.pages"), "2 100");
  EXPECT_EQ(value("SELECT string_agg(position || ':' || coalesce(item_id, '-') || ':' || (item->>'title') || ':' || "
                  "(item ? 'duplicate_of_page')::text, ' ' ORDER BY position) FROM farm.items"),
            "1:a1:连衣裙:false 2:-:it's:false");
  EXPECT_EQ(value("SELECT html FROM farm.pages WHERE page = 1"), first.html);
  EXPECT_EQ(value("SELECT worker || ' ' || claim FROM farm.pages WHERE page = 1"), "w1 1");
  EXPECT_EQ(value("SELECT lease_until > now() + interval '25 seconds' FROM farm.jobs"), "t");

  ASSERT_EQ(queue.storePage(job.lease, pageRecord(2), &finished), QueueOutcome::kOk);
  EXPECT_TRUE(finished);
  EXPECT_EQ(state(id), "done");
  EXPECT_EQ(value("SELECT lease_owner IS NULL AND finished_at IS NOT NULL FROM farm.jobs"), "t");
  EXPECT_EQ(queue.claim("w1", "a", job), QueueOutcome::kNothing);
}

// A lease that lapsed is no longer its owner's: every write it tries is
// refused, whether or not another worker took the job meanwhile. The next
// worker resumes at the first page not stored, where the last one led.
TEST_F(JobQueueTest, ALapsedLeaseFencesOffItsOwnerAndTheNextWorkerResumes) {
  const long long id = add(5);
  JobQueue queue(db_, settings_);
  ClaimedJob first;
  ASSERT_EQ(queue.claim("w1", "a", first), QueueOutcome::kOk);
  bool flag = false;
  ASSERT_EQ(queue.storePage(first.lease, pageRecord(1), &flag), QueueOutcome::kOk);
  ASSERT_EQ(queue.storePage(first.lease, pageRecord(2), &flag), QueueOutcome::kOk);
  lapse(id);
  EXPECT_EQ(queue.renew(first.lease), QueueOutcome::kLeaseLost);
  EXPECT_EQ(queue.storePage(first.lease, pageRecord(3), &flag), QueueOutcome::kLeaseLost);

  ClaimedJob second;
  ASSERT_EQ(queue.claim("w2", "b", second), QueueOutcome::kOk);
  EXPECT_EQ(second.lease.job, id);
  EXPECT_EQ(second.lease.claim, 2);
  EXPECT_EQ(second.nextPage, 3);
  EXPECT_EQ(second.shownUrl, pageRecord(2).url);
  EXPECT_EQ(second.nextUrl, pageRecord(2).nextUrl);
  EXPECT_EQ(second.failures, 1);  // the lapse counts as a failed try
  EXPECT_EQ(value("SELECT last_error FROM farm.jobs"), "page 3: the lease of w1 lapsed");

  // The first owner wakes up: nothing it does goes through.
  EXPECT_EQ(queue.storePage(first.lease, pageRecord(3), &flag), QueueOutcome::kLeaseLost);
  EXPECT_EQ(queue.renew(first.lease), QueueOutcome::kLeaseLost);
  EXPECT_EQ(queue.fail(first.lease, "late", &flag), QueueOutcome::kLeaseLost);
  EXPECT_EQ(queue.giveBack(first.lease), QueueOutcome::kLeaseLost);
  // The same owner name under an old claim number is refused as well.
  Lease stale = second.lease;
  stale.claim = 1;
  EXPECT_EQ(queue.renew(stale), QueueOutcome::kLeaseLost);

  EXPECT_EQ(queue.renew(second.lease), QueueOutcome::kOk);
  ASSERT_EQ(queue.storePage(second.lease, pageRecord(3), &flag), QueueOutcome::kOk);
  EXPECT_EQ(value("SELECT string_agg(page || ':' || worker || '/' || claim, ' ' ORDER BY page) FROM farm.pages"),
            "1:w1/1 2:w1/1 3:w2/2");
  EXPECT_EQ(value("SELECT failures FROM farm.jobs"), "0");  // a stored page starts the count again
}

TEST_F(JobQueueTest, FailuresBackOffThenTheJobDiesWithItsLastError) {
  const long long id = add(3);
  JobQueue queue(db_, settings_);
  // Back-off after failures 1, 2: 10 s, 20 s; the third is the last try.
  const std::vector<std::string> delays = {"10", "20"};
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ClaimedJob job;
    ASSERT_EQ(queue.claim("w1", "a", job), QueueOutcome::kOk);
    EXPECT_EQ(job.failures, attempt - 1);
    bool dead = false;
    ASSERT_EQ(queue.fail(job.lease, "page 1: no answer within 60 s (try " + std::to_string(attempt) + ")", &dead),
              QueueOutcome::kOk);
    EXPECT_EQ(dead, attempt == 3);
    if (attempt == 3) break;
    EXPECT_EQ(state(id), "pending");
    EXPECT_EQ(value("SELECT round(extract(epoch FROM not_before - now())) FROM farm.jobs"), delays[attempt - 1]);
    EXPECT_EQ(queue.claim("w1", "a", job), QueueOutcome::kNothing);  // not due yet
    ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET not_before = now()").ok());
  }
  EXPECT_EQ(state(id), "dead");
  EXPECT_EQ(value("SELECT last_error FROM farm.jobs"), "page 1: no answer within 60 s (try 3)");
  ClaimedJob job;
  EXPECT_EQ(queue.claim("w1", "a", job), QueueOutcome::kNothing);
}

TEST_F(JobQueueTest, ALapsedLastTryIsDeadAndTheBackOffIsCapped) {
  settings_.maxAttempts = 2;
  const long long lapsed = add(3);
  JobQueue queue(db_, settings_);
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w1", "a", job), QueueOutcome::kOk);
  bool dead = false;
  ASSERT_EQ(queue.fail(job.lease, "agent gone", &dead), QueueOutcome::kOk);
  ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET not_before = now()").ok());
  ASSERT_EQ(queue.claim("w1", "a", job), QueueOutcome::kOk);
  lapse(lapsed);
  EXPECT_EQ(queue.claim("w2", "a", job), QueueOutcome::kNothing);
  EXPECT_EQ(state(lapsed), "dead");
  EXPECT_EQ(value("SELECT last_error FROM farm.jobs"), "page 1: the lease of w1 lapsed (2 failed tries)");

  // Many failures wait no longer than the cap.
  settings_.maxAttempts = 50;
  const long long often = add(1);
  ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET failures = 30 WHERE id = $1", {often}).ok());
  JobQueue patient(db_, settings_);
  ASSERT_EQ(patient.claim("w1", "a", job), QueueOutcome::kOk);
  ASSERT_EQ(patient.fail(job.lease, "again", &dead), QueueOutcome::kOk);
  EXPECT_EQ(value("SELECT round(extract(epoch FROM not_before - now())) FROM farm.jobs WHERE id = " +
                  std::to_string(often)),
            "25");
}

// A page read as logged out while the account is logged in counts against
// the job after it was given back, wherever it is now; twice in a row it is
// dead. A page stored in between starts the row again, and a job that has
// moved past the page is not charged.
TEST_F(JobQueueTest, PagesReadAsLoggedOutWhileLoggedInCountAndTwiceInARowKillTheJob) {
  settings_.maxAttempts = 10;
  const long long id = add(3);
  JobQueue queue(db_, settings_);
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w1", "a", job), QueueOutcome::kOk);
  ASSERT_EQ(queue.giveBack(job.lease), QueueOutcome::kOk);
  bool dead = true;
  ASSERT_EQ(queue.countFalseLogout(id, 1, &dead), QueueOutcome::kOk);
  EXPECT_FALSE(dead);
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || false_logouts || ' ' || last_error || ' ' || "
                  "round(extract(epoch FROM not_before - now())) FROM farm.jobs"),
            "pending 1 1 page 1: read as logged out while the account is logged in 10");

  // Page 1 stored by the next worker: the row starts again, and the count
  // for page 1 arriving late charges nothing.
  ASSERT_TRUE(db_.exec("UPDATE farm.jobs SET not_before = now()").ok());
  ASSERT_EQ(queue.claim("w2", "b", job), QueueOutcome::kOk);
  bool finished = false;
  ASSERT_EQ(queue.storePage(job.lease, pageRecord(1), &finished), QueueOutcome::kOk);
  EXPECT_EQ(queue.countFalseLogout(id, 1, &dead), QueueOutcome::kNothing);
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || false_logouts FROM farm.jobs"), "leased 0 0");

  // Page 2, twice: dead, even while another worker holds it.
  ASSERT_EQ(queue.countFalseLogout(id, 2, &dead), QueueOutcome::kOk);
  EXPECT_FALSE(dead);
  ASSERT_EQ(queue.countFalseLogout(id, 2, &dead), QueueOutcome::kOk);
  EXPECT_TRUE(dead);
  EXPECT_EQ(value("SELECT state || ' ' || failures || ' ' || coalesce(lease_owner, '-') || ' ' || last_error "
                  "FROM farm.jobs"),
            "dead 2 - page 2: the page of this job reads as logged out while the account is logged in: check its URL");
  EXPECT_EQ(queue.storePage(job.lease, pageRecord(2), &finished), QueueOutcome::kLeaseLost);
  EXPECT_EQ(queue.countFalseLogout(id, 2, &dead), QueueOutcome::kNothing);
}

// Giving a job back (a worker stopping, or waiting for its agent's login)
// counts no try, makes it claimable at once and wakes the listeners.
TEST_F(JobQueueTest, AGivenBackJobIsClaimableAtOnceAndAnnounced) {
  PgConnection listener;
  ASSERT_EQ(listener.open(url()).toString(), "ok");
  ASSERT_TRUE(listener.exec(std::string("LISTEN ") + kJobsChannel).ok());
  const long long id = add(2, "bob");
  JobQueue queue(db_, settings_);
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w1", "bob", job), QueueOutcome::kOk);
  ASSERT_EQ(queue.giveBack(job.lease), QueueOutcome::kOk);
  EXPECT_EQ(queue.giveBack(job.lease), QueueOutcome::kLeaseLost);  // once only
  EXPECT_EQ(state(id), "pending");
  EXPECT_EQ(value("SELECT failures FROM farm.jobs"), "0");
  // Announced twice: added, given back.
  std::vector<std::string> heard;
  for (int i = 0; i < 100 && heard.size() < 2; ++i) {
    for (const std::string& channel : listener.takeNotifications()) heard.push_back(channel);
    if (heard.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{kJobsChannel, kJobsChannel}));
  ASSERT_EQ(queue.claim("w2", "bob", job), QueueOutcome::kOk);
  EXPECT_EQ(job.lease.claim, 2);
}

// A statement the server refuses, and one on a connection that is gone:
// the caller gets a database fault with the reason, and a refusal by the
// fence is not taken for either.
TEST_F(JobQueueTest, AFailedStatementSaysWhyToTheCaller) {
  JobQueue queue(db_, settings_);
  const StatusOr<long long> refused = queue.add(NewJob{"http://m.test/s?q=1", 0, std::nullopt, 0});
  EXPECT_EQ(refused.status().kind(), StatusKind::kDatabase);
  EXPECT_NE(refused.status().message().find("jobs_pages_check"), std::string::npos) << refused.status().message();

  add(1);
  ClaimedJob job;
  ASSERT_EQ(queue.claim("w1", "a", job), QueueOutcome::kOk);
  db_.close();
  bool flag = false;
  for (const StatusOr<QueueOutcome>& gone :
       {queue.renew(job.lease), queue.storePage(job.lease, pageRecord(1), &flag), queue.claim("w2", "a", job)}) {
    EXPECT_EQ(gone.status().kind(), StatusKind::kDatabase);
    EXPECT_EQ(gone.status().message(), "not connected to the database");
  }
}

// A transaction that ends without commit() rolls back, also after a failed
// statement (which would leave the session in an aborted transaction), and
// leaves the connection outside any transaction; a committed one stays.
TEST_F(JobQueueTest, ATransactionRollsBackUnlessCommitted) {
  ASSERT_TRUE(db_.exec("CREATE TABLE t (n integer)").ok());
  {
    PgTransaction transaction(db_);
    ASSERT_TRUE(transaction.begun().ok()) << transaction.begun().error();
    ASSERT_TRUE(db_.exec("INSERT INTO t VALUES (1)").ok());
  }
  {
    PgTransaction transaction(db_);
    ASSERT_TRUE(db_.exec("INSERT INTO t VALUES (2)").ok());
    EXPECT_FALSE(db_.exec("SELECT 1/0").ok());
  }
  EXPECT_EQ(value("SELECT count(*) FROM t"), "0");  // "" if the session were left in the aborted one
  {
    PgTransaction transaction(db_, "ISOLATION LEVEL SERIALIZABLE");
    ASSERT_TRUE(transaction.begun().ok()) << transaction.begun().error();
    EXPECT_EQ(value("SHOW transaction_isolation"), "serializable");
    ASSERT_TRUE(db_.exec("INSERT INTO t VALUES (3)").ok());
    EXPECT_TRUE(transaction.commit().ok());
  }
  EXPECT_EQ(value("SELECT string_agg(n::text, ',') FROM t"), "3");
}

}  // namespace
}  // namespace controller::farm
