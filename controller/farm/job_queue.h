// JobQueue: the farm's jobs on PostgreSQL. A job is a search (its URL and
// pages 1..N); a worker claims one with a lease (owner and deadline on the
// server's clock), renews it while it works, and stores the job's pages one
// by one. Every write is fenced on the lease: it goes through only while the
// job is still leased to that owner under that claim number and the deadline
// has not passed, so a worker whose lease lapsed can neither store a page
// nor finish or give back a job that another worker may now hold. A page is
// stored once: (job, page) is unique.
//
// Every call is one statement, so one round trip and its own transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controller/farm/pg_connection.h"

namespace controller::farm {

// Channel on which additions and returns are announced.
inline constexpr const char* kJobsChannel = "farm_jobs";
// An operator marked a waiting account as solved: waiting workers ask their agent again at once.
inline constexpr const char* kSolvedChannel = "farm_solved";

struct NewJob {
  std::string url;  // UTF-8
  int pages = 1;
  std::optional<std::string> account;  // none: any worker may take it
  int priority = 0;                    // higher first
};

struct QueueSettings {
  std::chrono::milliseconds lease{30'000};
  int maxAttempts = 5;  // failed tries of a page before the job is dead
  // Agents in a row that read the page at hand as logged out while the
  // account is logged in, before the job is dead.
  int maxFalseLogouts = 2;
  std::chrono::milliseconds retryDelay{10'000};    // after the first failure; doubles after each
  std::chrono::milliseconds maxRetryDelay{600'000};
};

// What fences a worker's writes.
struct Lease {
  long long job = 0;
  std::string owner;
  int claim = 0;  // the job's claim number when this lease was taken
};

struct ClaimedJob {
  Lease lease;
  std::string url;  // page 1, UTF-8
  int pages = 0;
  std::optional<std::string> account;
  int failures = 0;       // failed tries of the page at hand so far
  int nextPage = 1;       // the first page not stored
  std::string nextUrl;    // where nextPage is found (page 1: url)
  std::string shownUrl;   // the URL of page nextPage - 1; "" when nextPage is 1
};

struct PageRecord {
  int page = 0;
  std::string html;     // UTF-8
  uint64_t bytes = 0;   // length as the agent sent it
  std::string url;      // the task's URL, UTF-8
  std::string nextUrl;  // where the page's next-page link leads; "" without one
  long long elapsedMs = 0;
  std::string taskTime;     // when its task was written to the agent, as utcTimestamp() writes it; "" unknown
  long long taskGapMs = -1;  // since the previous page task under this lease; -1 for the first
  // What the rules found: the items as a JSON array of their items.jsonl
  // lines, in page order (an "id" member names the item; duplicate_of_page is
  // left out, as it depends on the pages before), their count, the pager's
  // total. No count: the page was not looked at for items.
  std::string itemsJson = "[]";
  std::optional<int> items;
  std::optional<long long> totalPages;
  bool endOfListing = false;  // the listing's last page: the job is done with it
  std::string account;        // whose agent read it; "" unknown
};

// How a call that reads or writes a job ended when its statement went
// through. A statement that failed is a Status instead (kDatabase, the
// server's or libpq's message); the connection may be gone then
// (PgConnection::usable()).
enum class QueueOutcome {
  kOk,
  kNothing,    // claim: no job to take now
  kLeaseLost,  // the fence refused the write
};

class JobQueue {
 public:
  JobQueue(PgConnection& db, QueueSettings settings) : db_(db), settings_(settings) {}

  const QueueSettings& settings() const { return settings_; }

  // Called in the transaction that stores a job's last page, after it (the
  // watches judge their runs there). A failure of the hook is undone alone
  // (the hook tells of it if it must): the page stays stored, and the job is
  // judged again later by whoever looks for ended runs.
  using JobEnded = std::function<Status(PgConnection& db, long long job)>;
  void onJobEnded(JobEnded hook) { jobEnded_ = std::move(hook); }

  // Inserts a job and announces it; gives its id. Fails (kDatabase) when
  // the statement failed.
  StatusOr<long long> add(const NewJob& job);

  // Marks dead the jobs whose lapsed lease was their last try, then leases
  // the best job `owner` may take: pending and due, or leased with a lapsed
  // lease (which counts as a failed try); with no account or `account`;
  // highest priority first, oldest first. Other workers' row locks are
  // skipped, never waited for.
  StatusOr<QueueOutcome> claim(const std::string& owner, const std::string& account, ClaimedJob& job);

  // Moves the lease's deadline to now + lease.
  StatusOr<QueueOutcome> renew(const Lease& lease);

  // Stores one page with its items and renews the lease; the job is done
  // with its last page, or with the listing's last (`finished` set). A page already stored under this
  // lease (a retry after a lost answer) counts as stored.
  StatusOr<QueueOutcome> storePage(const Lease& lease, const PageRecord& page, bool* finished);

  // A failed try: the job goes back to the queue after a back-off, or is
  // dead after the last try (`dead` set). `reason` is kept as the job's last
  // error.
  StatusOr<QueueOutcome> fail(const Lease& lease, const std::string& reason, bool* dead);

  // Returns the job to the queue at once without counting a try (the worker
  // stops, or its agent must log in again).
  StatusOr<QueueOutcome> giveBack(const Lease& lease);

  // An agent read page `page` of job `job` as logged out, and its login
  // check (or its successor's) then found the account logged in: a failed
  // try of the job, which the worker gave back before it knew. After
  // maxFalseLogouts of them in a row the job is dead, its URL being at
  // fault. Not fenced on a lease: the job may be pending or another
  // worker's by now; kNothing when it has moved past that page or ended.
  StatusOr<QueueOutcome> countFalseLogout(long long job, int page, bool* dead);

 private:
  StatusOr<QueueOutcome> storePageAlone(const Lease& lease, const PageRecord& page, bool* finished);

  PgConnection& db_;
  QueueSettings settings_;
  JobEnded jobEnded_;
};

}  // namespace controller::farm
